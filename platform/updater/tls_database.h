// Copyright Tolvaro. The certificates an update request trusts: a file and a directory, as
// SSL_CERT_FILE and SSL_CERT_DIR name them.
#pragma once

#include <functional>
#include <string>

#include <gio/gio.h>

#include "platform/base/gobject_ptr.h"

namespace platform::updater {

// Trusted certificates for TLS: the authorities in `ca_file` (PEM, one or more) and those in
// the files of `ca_path` (a directory such as /etc/ssl/certs, hashed or not, or several
// separated by colons). Either may be empty, missing or unreadable; what can be read serves,
// and with nothing read no server is trusted.
struct TlsFiles {
  std::string ca_file = "/etc/ssl/certs/ca-certificates.crt";
  std::string ca_path = "/etc/ssl/certs";
  // SSL_CERT_FILE and SSL_CERT_DIR when set (an empty one names nothing), else the defaults
  // above. Only reads the environment, so it is safe on any thread.
  static TlsFiles from_environment();
};

// A TLS database that verifies a server's chain against the authorities of `files`, all of
// them trust anchors alike. GLib's own file database takes one file only, so this one puts the
// file's and the directory's authorities in one GnuTLS trust list and lets GnuTLS verify the
// chain (path to an anchor, signatures, dates, constraints, server-authentication purpose) and
// GLib the host name. Verification runs where the TLS layer calls it, the main loop included,
// so the files are read beforehand: on a GLib worker (a system's authorities take tens of
// milliseconds to read), after which `done` gets the database on the main context that is the
// thread default now. Cancelled, `done` gets null.
void load_tls_database(const TlsFiles& files, GCancellable* cancellable,
                       std::function<void(GObjectPtr<GTlsDatabase>)> done);

}  // namespace platform::updater
