"""pyftpdlib's TLS handler on 127.0.0.1 for the tests: logins and data forced to TLS.

Usage: tls_pyftpdlib.py PORT ROOT USER PASSWORD CERTFILE KEYFILE any|1.2|1.3 LIFETIME
LIFETIME: seconds a session or ticket is honoured, 0 for OpenSSL's default.
"""
import sys

from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

port, root, user, password, certfile, keyfile, version, lifetime = sys.argv[1:9]

context = SSL.Context(SSL.TLS_SERVER_METHOD)
context.use_certificate_chain_file(certfile)
context.use_privatekey_file(keyfile)
bounds = {"1.2": SSL.TLS1_2_VERSION, "1.3": SSL.TLS1_3_VERSION}
if version in bounds:
    context.set_min_proto_version(bounds[version])
    context.set_max_proto_version(bounds[version])
if int(lifetime) > 0:
    context.set_timeout(int(lifetime))

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")

handler = TLS_FTPHandler
handler.ssl_context = context
handler.authorizer = authorizer
handler.tls_control_required = True
handler.tls_data_required = True

FTPServer(("127.0.0.1", int(port)), handler).serve_forever()
