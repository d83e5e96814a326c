#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Fetches the page and one file's report from a running korvel --serve:
the address (with its token) and a file's "FOLDER/NAME" are the arguments.
Exits non-zero, saying why, when an answer is not what the page needs."""
import json
import sys
import urllib.request
from urllib.parse import urlsplit, quote


class Keep_Redirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def main():
    address, file = sys.argv[1], sys.argv[2]
    base = "{0.scheme}://{0.netloc}".format(urlsplit(address))
    opener = urllib.request.build_opener(Keep_Redirect)
    try:
        opener.open(address)
        sys.exit("the token was not exchanged for a cookie")
    except urllib.error.HTTPError as answer:
        if answer.code != 303:
            sys.exit("the address answered %d" % answer.code)
        cookie = answer.headers["Set-Cookie"].split(";")[0]
    page = urllib.request.urlopen(urllib.request.Request(base + "/", headers={"Cookie": cookie})).read().decode()
    if "<title>korvel</title>" not in page:
        sys.exit("the page is not korvel's")
    script = urllib.request.urlopen(urllib.request.Request(base + "/app.js", headers={"Cookie": cookie})).read()
    report = json.loads(urllib.request.urlopen(
        urllib.request.Request(base + "/api/file?file=" + quote(file), headers={"Cookie": cookie})).read())
    if not report["report"]["parsed"] or not report["version"]:
        sys.exit("the report of %s is not that of a file read" % file)
    print("page (%d bytes), script (%d bytes) and the report of %s (%d streams) fetched"
          % (len(page), len(script), file, len(report["report"]["streams"])))


main()
