# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""Lanes' text files over HTTP, as each lane's node_exporter serves the file
trevik-reading writes: one server for any number of lanes, the lane named by
the scrape's "lane" parameter (a scrape configuration's __param_lane), for
the fleet's tests and benchmarks."""

import http.server
import socketserver
import threading
import urllib.parse

RUN_TIME = "trevik_collector_last_run_timestamp_seconds"
# A scrape job's relabelling for this server: each target's "lane" label is
# the scrape's parameter and the instance, and the target a lane of the rules.
RELABEL = """    relabel_configs:
      - {source_labels: [lane], target_label: __param_lane}
      - {source_labels: [lane], target_label: instance}
      - {target_label: trevik_lane, replacement: "true"}
      - {regex: lane, action: labeldrop}
"""


class Threaded(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 1024


def without_run_time(path):
    """The file's text without its run time, which the server gives each scrape."""
    with open(path, encoding="utf-8") as f:
        return "".join(line + "\n" for line in f.read().splitlines() if not line.startswith(RUN_TIME))


def serve(port, text_of, run_time):
    """Answers each scrape with text_of(lane) and the run time run_time()."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            lane = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("lane", [""])[0]
            data = (text_of(lane) + "%s %.3f\n" % (RUN_TIME, run_time())).encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; version=0.0.4")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = Threaded(("127.0.0.1", port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
