#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the trevik authors
# SPDX-License-Identifier: MIT
"""The manual page as a forge shows Markdown (CommonMark with GitHub's
extensions): read from mandoc's HTML of the page (mandoc -T html -O
fragment), whose elements say what each part is, and written as headings,
paragraphs, terms in bold with their text after them, lists, and every
display (examples, the program's own lines) as a fenced code block with its
characters as written.

Usage: mandoc -T html -O fragment PAGE | man-markdown.py >PAGE.md
"""
import html.parser
import re
import sys


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag = tag
        self.classes = (dict(attrs).get("class") or "").split()
        self.parent = parent
        self.children = []  # Nodes and strings


class Tree(html.parser.HTMLParser):
    VOID = {"br", "hr", "img", "meta", "link"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("root", [], None)
        self.at = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_endtag(self, tag):
        node = self.at
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.at = node.parent

    def handle_data(self, data):
        self.at.children.append(data)


def text_of(node):
    if isinstance(node, str):
        return node
    return "".join(text_of(c) for c in node.children)


# Characters that mean something to Markdown, where they stand in prose.
PUNCTUATION = re.compile(r"([\\`*_\[\]<>&#!|~])")


def prose(text):
    return PUNCTUATION.sub(r"\\\1", text)


def code_span(text):
    text = re.sub(r"\s+", " ", text)
    fence = "``" if "`" in text else "`"
    pad = " " if text.startswith("`") or text.endswith("`") else ""
    return fence + pad + text + pad + fence


def inline(node):
    """One run of text, with its emphasis, on one line."""
    if isinstance(node, str):
        return prose(re.sub(r"\s+", " ", node))
    if node.tag == "code":
        return code_span(text_of(node))
    inner = "".join(inline(c) for c in node.children)
    if node.tag in ("var", "i", "em"):
        return "*" + inner.strip() + "*" if inner.strip() else inner
    if node.tag in ("b", "strong"):
        return "**" + inner.strip() + "**" if inner.strip() else inner
    if node.tag == "br":
        return "\\\n"
    return inner  # a, span: their text


BLOCKS = {"p", "div", "dl", "ul", "ol", "pre", "table", "section", "h1", "h2"}


def is_display(node):
    return node.tag == "div" and "Bd" in node.classes


def display(node):
    text = text_of(node).strip("\n")
    if not any(isinstance(c, Node) and c.tag == "pre" for c in node.children):
        text = re.sub(r"\s+", " ", text).strip()  # a one-line display, filled by mandoc
    fence = "```"
    while fence in text:
        fence += "`"
    return [fence + "\n" + text + "\n" + fence]


def paragraph(parts):
    line = "".join(parts).strip()
    line = re.sub(r" *\\\n *", "\\\n", line)
    if not line:
        return []
    # What would begin a heading, a list or a quote at the start of a line.
    line = re.sub(r"^([-+=]|\d+[.)])(\s)", r"\\\1\2", line)
    return [line]


def blocks(node):
    """The Markdown blocks of a node's children, in order."""
    out = []
    parts = []
    for child in node.children:
        if isinstance(child, Node) and (child.tag in BLOCKS or is_display(child)):
            out += paragraph(parts)
            parts = []
            out += block(child)
        elif isinstance(child, Node) and child.tag == "br" and node.tag in ("section", "root"):
            continue
        else:
            parts.append(inline(child))
    return out + paragraph(parts)


def block(node):
    if is_display(node):
        return display(node)
    if node.tag == "pre":
        return display(node)
    if node.tag == "h1":
        return ["## " + prose(re.sub(r"\s+", " ", text_of(node)).strip())]
    if node.tag == "h2":
        return ["### " + prose(re.sub(r"\s+", " ", text_of(node)).strip())]
    if node.tag == "table":
        if "head" in node.classes:
            cells = [text_of(c).strip() for c in walk(node) if c.tag == "td"]
            return ["# " + prose(cells[0]) + " — " + prose(cells[1])]
        if "foot" in node.classes:
            cells = [text_of(c).strip() for c in walk(node) if c.tag == "td"]
            return ["---", prose(" — ".join(reversed(cells)))]
        # A synopsis line: the command and its arguments on one line.
        cells = [c for c in walk(node) if c.tag == "td"]
        return paragraph([" ".join(inline(c).strip() for c in cells)])
    if node.tag == "dl":
        out = []
        for child in node.children:
            if isinstance(child, Node) and child.tag == "dt":
                term = "".join(inline(c) for c in child.children).strip()
                out.append("**" + term + "**" if term else "")
            elif isinstance(child, Node) and child.tag == "dd":
                out += blocks(child)
        return out
    if node.tag in ("ul", "ol"):
        out = []
        for n, child in enumerate(c for c in node.children if isinstance(c, Node) and c.tag == "li"):
            mark = "-" if node.tag == "ul" else "%d." % (n + 1)
            body = blocks(child)
            first = body[0] if body else ""
            out.append(mark + " " + first + "".join("\n\n    " + b.replace("\n", "\n    ") for b in body[1:]))
        return out
    return blocks(node)


def walk(node):
    for child in node.children:
        if isinstance(child, Node):
            yield child
            yield from walk(child)


def main():
    tree = Tree()
    tree.feed(sys.stdin.read())
    tree.close()
    sys.stdout.write("\n\n".join(b for b in blocks(tree.root) if b) + "\n")


if __name__ == "__main__":
    main()
