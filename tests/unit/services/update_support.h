// Copyright Tolvaro. A real HTTPS server on 127.0.0.1 for the update service's tests
// (tests/support/update_server.py), trusted through a CA that the test makes with openssl.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "bus_support.h"
#include "support.h"

namespace test_support {

// Makes a CA and a server certificate for 127.0.0.1 signed by it.
inline bool make_certificates(const TempDir& dir) {
  const std::string d = dir.path();
  const std::string quiet = " >/dev/null 2>&1";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  write_file(d + "/server.ext",
             "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
             "extendedKeyUsage=serverAuth\n");
  return std::system(("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                      "/ca.pem -days 2 -subj /CN=Update-Test-CA -addext "
                      "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
                      quiet)
                         .c_str()) == 0 &&
         std::system(("openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
                      "/server.csr -subj /CN=127.0.0.1" + quiet)
                         .c_str()) == 0 &&
         std::system(("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " +
                      d + "/ca.key -CAcreateserial -days 2 -out " + d + "/server.pem -extfile " +
                      d + "/server.ext" + quiet)
                         .c_str()) == 0;
}

// The server with its files: DOCROOT is `dir / "docroot"`; `port` is empty when it did not
// start.
struct HttpsServer {
  TempDir dir;
  std::unique_ptr<Child> child;
  std::string port;

  HttpsServer() {
    if (!make_certificates(dir)) return;
    ::mkdir((dir / "docroot").c_str(), 0755);
    child = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/python3",
                                 TOLVARO_SOURCE_DIR "/tests/support/update_server.py",
                                 dir / "server.pem", dir / "server.key", dir / "docroot"},
        std::vector<std::string>{}, true);
    std::string line = child->read_line();
    if (line.starts_with("PORT ")) port = line.substr(5);
  }
  std::string address(const std::string& path) const {
    return "https://127.0.0.1:" + port + "/" + path;
  }
  void serve(const std::string& name, const std::string& body) const {
    write_file(dir / ("docroot/" + name), body);
  }
  // How many requests for `path` ("/stall") the server has seen.
  int requests_for(const std::string& path) const {
    std::istringstream log(read_file(dir / "docroot/.requests").value_or(""));
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line == path ? 1 : 0;
    return count;
  }
};

}  // namespace test_support
