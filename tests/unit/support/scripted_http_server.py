#!/usr/bin/env python3
"""A plain-HTTP stand-in on 127.0.0.1 that answers each path with a scripted response.

Usage: scripted_http_server.py SCENARIO_JSON REQUEST_LOG

SCENARIO_JSON maps a request path to {"status": int, "headers": [[name, value], ...],
"body": text, "declared_length": int, "connection_close_header": bool}. "declared_length", when
given, is sent as Content-Length in place of the body's length, so a body can be cut off mid-way.
The connection is always closed after one response; "Connection: close" says so unless
"connection_close_header" is false. An unknown path
gets 404. Every request is appended to REQUEST_LOG as one JSON line {"method", "path",
"headers"} before it is answered. The chosen port is printed as the first line on stdout.
"""

import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    scenario_path, log_path = sys.argv[1], sys.argv[2]
    with open(scenario_path, encoding="utf-8") as f:
        scenario = json.load(f)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": self.command, "path": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()]}))
                log.write("\n")
            response = scenario.get(self.path, {"status": 404, "body": "not found"})
            body = response.get("body", "").encode("utf-8")
            self.send_response(response["status"])
            for name, value in response.get("headers", []):
                self.send_header(name, value)
            self.send_header("Content-Length", str(response.get("declared_length", len(body))))
            if response.get("connection_close_header", True):
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True

        def log_message(self, format, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
