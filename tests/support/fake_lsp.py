#!/usr/bin/env python3
"""A scripted language server for error paths and result shapes.

Usage: fake_lsp.py SCRIPT.json. Script keys (all optional):
  capabilities       the initialize result's capabilities
  results            method -> result returned for that request
  errors             method -> {"code": n, "message": text} error reply
  no_reply           methods whose requests are read and logged but never answered
  no_initialize      never answer "initialize"
  exit_after_init    exit with this status right after "initialized"
  stderr_bytes       write this many bytes to standard error before exiting (with exit_after_init)
  close_stdout       close standard output after "initialized" and keep running
  ignore_shutdown    never answer "shutdown" and ignore "exit"
  show_message       [type, text] sent after "initialized"
  server_requests    [[method, params], ...] sent after "initialized"; replies are logged
  pause_file         while this file exists, nothing more is read
  diagnostics        publish one diagnostic for each opened or changed document
  env_file           the environment is written here as JSON at start
  initialize_delay   seconds to wait before answering "initialize"
  log                every message received is appended here as one JSON line (document texts
                     left out), after a {"start": pid} line
"""
import json
import os
import sys
import time

script = json.load(open(sys.argv[1]))
stdin = sys.stdin.buffer
stdout = sys.stdout.buffer
log_path = script.get("log")

if script.get("env_file"):
    with open(script["env_file"], "w") as f:
        json.dump(dict(os.environ), f)


def log(msg):
    if log_path:
        with open(log_path, "a") as f:
            f.write(json.dumps(msg) + "\n")


def summary(msg):
    params = msg.get("params")
    if isinstance(params, dict):
        doc = params.get("textDocument")
        if isinstance(doc, dict):
            params = dict(params)
            params["textDocument"] = {k: v for k, v in doc.items() if k != "text"}
            params.pop("contentChanges", None)
        msg = dict(msg)
        msg["params"] = params
    return msg


log({"start": os.getpid()})


def send(obj):
    body = json.dumps(obj).encode()
    try:
        stdout.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        stdout.flush()
    except (BrokenPipeError, ValueError, OSError):
        pass


def read():
    length = None
    while True:
        line = stdin.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    data = stdin.read(length)
    if len(data) < length:
        return None
    return json.loads(data)


def after_initialized():
    if "show_message" in script:
        t, text = script["show_message"]
        send({"jsonrpc": "2.0", "method": "window/showMessage", "params": {"type": t, "message": text}})
    for i, (method, params) in enumerate(script.get("server_requests", [])):
        send({"jsonrpc": "2.0", "id": "s%d" % i, "method": method, "params": params})
    if "exit_after_init" in script:
        n = script.get("stderr_bytes", 0)
        if n:
            chunk = b"".join(b"%07d\n" % i for i in range(n // 8 + 1))[:n]
            sys.stderr.buffer.write(chunk)
            sys.stderr.buffer.flush()
        sys.exit(script["exit_after_init"])
    if script.get("close_stdout"):
        os.close(1)
        while True:
            time.sleep(1)


while True:
    pause = script.get("pause_file")
    while pause and os.path.exists(pause):
        time.sleep(0.02)
    msg = read()
    if msg is None:
        break
    log(summary(msg))
    method = msg.get("method")
    if method is None:
        continue  # a reply to one of our requests, logged above
    if "id" not in msg:
        if method == "initialized":
            after_initialized()
        elif method == "exit" and not script.get("ignore_shutdown"):
            sys.exit(0)
        elif method in ("textDocument/didOpen", "textDocument/didChange") and script.get("diagnostics"):
            uri = msg["params"]["textDocument"]["uri"]
            send({"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                  "params": {"uri": uri, "diagnostics": [{"range": {"start": {"line": 0, "character": 0},
                                                                     "end": {"line": 0, "character": 1}},
                                                           "message": "fake problem"}]}})
        continue
    if method == "initialize":
        if script.get("no_initialize"):
            continue
        time.sleep(script.get("initialize_delay", 0))
        send({"jsonrpc": "2.0", "id": msg["id"],
              "result": {"capabilities": script.get("capabilities", {})}})
        continue
    if method == "shutdown":
        if script.get("ignore_shutdown"):
            continue
        send({"jsonrpc": "2.0", "id": msg["id"], "result": None})
        continue
    if method in script.get("no_reply", []):
        continue
    if method in script.get("errors", {}):
        send({"jsonrpc": "2.0", "id": msg["id"], "error": script["errors"][method]})
        continue
    result = script.get("results", {}).get(method)
    if method == "textDocument/completion" and result is None:
        # The reply names the position asked, so tests can tell replies apart.
        pos = msg["params"]["position"]
        result = [{"label": "item%d" % pos["line"]}]
    send({"jsonrpc": "2.0", "id": msg["id"], "result": result})
