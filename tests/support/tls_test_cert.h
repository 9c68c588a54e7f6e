// Throw-away TLS identities for tests, fuzzers and benchmarks: a self-signed P-256
// certificate and key made at run time by the openssl command in a temporary folder
// (removed again), and the certificate's SHA-256 fingerprint. No key is ever committed.
#ifndef TEST_TLS_TEST_CERT_H
#define TEST_TLS_TEST_CERT_H

#include "tests/support/temp_folder.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

struct TestCert {
    TempFolder folder{"tls"};
    std::string dir, cert, key;
    unsigned char sha256[32] = {};
    bool ok = false;

    // subject_alt_names as openssl writes them, e.g. "DNS:localhost,IP:127.0.0.1".
    explicit TestCert(const std::string &common_name = "localhost",
                      const std::string &subject_alt_names = "DNS:localhost,IP:127.0.0.1")
    {
        if (folder.path().empty()) return;
        dir = folder.path();
        cert = dir + "/cert.pem";
        key = dir + "/key.pem";
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                              "-nodes -days 2 -keyout '" +
                              key + "' -out '" + cert + "' -subj '/CN=" + common_name +
                              "' -addext 'subjectAltName=" + subject_alt_names +
                              "' >/dev/null 2>&1";
        if (system(command.c_str()) != 0) return;
        FILE *f = fopen(cert.c_str(), "r");
        if (f == nullptr) return;
        X509 *x = PEM_read_X509(f, nullptr, nullptr, nullptr);
        fclose(f);
        unsigned int length = 0;
        ok = x != nullptr && X509_digest(x, EVP_sha256(), sha256, &length) == 1 && length == 32;
        X509_free(x);
    }
    TestCert(const TestCert &) = delete;
    TestCert &operator=(const TestCert &) = delete;
};

#endif
