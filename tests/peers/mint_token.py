#!/usr/bin/python3
"""Mints a JSON Web Token with PyJWT and prints it.

Usage: mint_token.py ALG KEY_BASE64 PAYLOAD_JSON

ALG is a PyJWT algorithm name ("HS512", "HS256") or "none", which signs nothing.
"""
import base64
import json
import sys

import jwt

alg, key, payload = sys.argv[1], base64.b64decode(sys.argv[2]), json.loads(sys.argv[3])
print(jwt.encode(payload, None if alg == "none" else key, algorithm=alg))
