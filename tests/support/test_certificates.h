#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>

// A certificate with its private key.
struct TestIdentity {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
};

// Keys and certificates made afresh in each test program with OpenSSL's API (P-256 keys), so
// that none is ever committed and none runs out. Made once, on first use, and kept until the
// program ends; read-only afterwards, so any thread may use them.
struct TestCertificates {
  TestIdentity ca;          // the test CA, trusted only through its PEM file
  TestIdentity good;        // localhost and 127.0.0.1, issued by the test CA
  TestIdentity selfSigned;  // localhost and 127.0.0.1, issued by itself
  TestIdentity expired;     // localhost and 127.0.0.1, issued by the test CA, ran out yesterday
  TestIdentity otherName;   // other.example only, issued by the test CA
  TestIdentity unknownCa;   // localhost and 127.0.0.1, issued by a CA that nobody trusts
  TestIdentity wildcard;    // *.example.test only, issued by the test CA
  TestIdentity partialWildcard;  // f*.example.test only, issued by the test CA

  static const TestCertificates& Get();
};

// Writes the certificate as PEM, the form a CA file takes.
void WriteCertificatePem(const std::filesystem::path& file, X509* certificate);
