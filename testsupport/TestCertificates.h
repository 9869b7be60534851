// An authority and certificates of the TLS tests, made with the openssl tool in a
// temporary folder: "trusted" for IP 127.0.0.1 and "mismatch" for another name, both
// signed by the authority "ca", and "self", self-signed for 127.0.0.1; each a .pem and
// a .key file.
#pragma once

#include "testsupport/TemporaryFolder.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vello::test {

struct TestCertificates {
    TemporaryFolder folder;
    std::string file(const std::string& name) const { return (folder.path() / name).string(); }

    bool run(const std::string& command) const { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    // A leaf for the given subjectAltName, signed by the authority.
    bool makeSigned(const std::string& name, const std::string& altName) const
    {
        std::ofstream(file(name + ".ext")) << "subjectAltName=" << altName << "\n";
        return run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=test -keyout "
                   + file(name + ".key") + " -out " + file(name + ".csr"))
            && run("openssl x509 -req -days 2 -in " + file(name + ".csr") + " -CA " + file("ca.pem") + " -CAkey "
                   + file("ca.key") + " -CAcreateserial -extfile " + file(name + ".ext") + " -out "
                   + file(name + ".pem"));
    }

    bool make() const
    {
        return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                   "-subj /CN=Tarmo-Test-Authority -addext basicConstraints=critical,CA:TRUE "
                   "-addext keyUsage=critical,keyCertSign,cRLSign -keyout "
                   + file("ca.key") + " -out " + file("ca.pem"))
            && makeSigned("trusted", "IP:127.0.0.1") && makeSigned("mismatch", "DNS:elsewhere.test")
            && run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=self "
                   "-addext subjectAltName=IP:127.0.0.1 -keyout "
                   + file("self.key") + " -out " + file("self.pem"));
    }
};

} // namespace vello::test
