#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""A local RFC 3161 time-stamping authority for the release tests: HTTP on
127.0.0.1, each query answered by OpenSSL's own TSA (openssl ts -reply)
with the throwaway TSA certificate, one at a time. Binds a port the system
chooses and writes it to PORT_FILE once it listens; serves until killed.
Usage: tsa.py KEYS_DIR PORT_FILE   (KEYS_DIR holds tsa.key, tsa.pem, ca.pem)"""
import http.server
import os
import subprocess
import sys
import tempfile

CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = {keys}
serial = {work}/serial
crypto_device = builtin
signer_cert = {keys}/tsa.pem
certs = {keys}/ca.pem
signer_key = {keys}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def main(keys, port_file):
    work = tempfile.mkdtemp(prefix="trevik-tsa-")
    with open(f"{work}/serial", "w") as serial:
        serial.write("01\n")
    with open(f"{work}/tsa.cnf", "w") as config:
        config.write(CONFIG.format(keys=keys, work=work))

    class Authority(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with open(f"{work}/query.tsq", "wb") as q:
                q.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", f"{work}/tsa.cnf", "-queryfile",
                                   f"{work}/query.tsq", "-out", f"{work}/reply.tsr"], capture_output=True)
            if made.returncode != 0:
                self.send_response(500)
                self.end_headers()
                sys.stderr.write(made.stderr.decode(errors="replace"))
                return
            with open(f"{work}/reply.tsr", "rb") as r:
                reply = r.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
    with open(port_file + ".new", "w") as out:
        out.write(f"{server.server_address[1]}\n")
    os.rename(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
