#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Serves glomph's web page from a folder on 127.0.0.1 and prints its address.

    serve.py [--port N] [FOLDER]     FOLDER: the page (default: this file's own folder)

The page asks for nothing but its own files. It is sent isolated from other
origins (which lets it measure its own memory) and never from a stale cache.
Port 0, the default, takes any free port.
"""
import argparse
import functools
import http.server
import os
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".css": "text/css",
                      ".html": "text/html; charset=utf-8"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("folder", nargs="?", default=os.path.dirname(os.path.abspath(__file__)))
    arguments = parser.parse_args()
    if not os.path.isfile(os.path.join(arguments.folder, "index.html")):
        sys.exit(f"serve.py: no page in {arguments.folder} (build it with scripts/build-web)")
    handler = functools.partial(PageHandler, directory=arguments.folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), handler)
    print(f"glomph's page: http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
