/*
 * Builds the test certificates and their keys in memory. Make issues each CA before the
 * certificates that need its name and key, and Get runs Make once. Issue fills in one certificate
 * and signs it as the last step, with AddExtension turning each text value into an extension.
 * Failures noticed on the way are reported as test failures, not thrown.
 */
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace {

constexpr long kDay = 24 * 60 * 60;

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  // The context names issuer and subject, because values such as "hash" and "keyid" are worked out
  // from those certificates.
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) {
    ADD_FAILURE() << "test certificates: cannot make extension " << value;
    return;
  }
  // X509_add_ext stores a copy, so the extension made here must still be freed; -1 appends it.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `name`, valid from `fromDays` to `toDays` days from now, signed by `issuer`
// (itself when null). `altNames` is the subjectAltName value; empty for a CA.
TestIdentity Issue(const char* name, const char* altNames, const TestIdentity* issuer,
                   long fromDays, long toDays) {
  // Certificates of one issuer need different serial numbers. The counter has no lock: Issue is
  // reached only through Make, which runs once.
  static long serial = 1;
  TestIdentity made{X509_new(), NewKey()};
  X509* certificate = made.certificate;
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  // The offsets are in seconds from now: a toDays of -1 puts the end 86400 seconds in the past.
  X509_gmtime_adj(X509_getm_notBefore(certificate), fromDays * kDay);
  X509_gmtime_adj(X509_getm_notAfter(certificate), toDays * kDay);
  X509_set_pubkey(certificate, made.key);
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Quorrel tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509* signer = issuer ? issuer->certificate : certificate;
  // For a self-signed certificate the signer is the certificate itself, so its subject must be
  // complete before it is copied here.
  X509_set_issuer_name(certificate, X509_get_subject_name(signer));
  // Digests the public key, which therefore has to be set already.
  AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
  if (*altNames == '\0') {
    AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate, signer, NID_subject_alt_name, altNames);
    AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    // Copies the issuer's subject key identifier, which the issuer received in its own Issue call.
    if (issuer) AddExtension(certificate, signer, NID_authority_key_identifier, "keyid");
  }
  // The signature covers all fields and extensions, so nothing may be changed after this.
  if (X509_sign(certificate, issuer ? issuer->key : made.key, EVP_sha256()) == 0)
    ADD_FAILURE() << "test certificates: cannot sign " << name;
  return made;
}

TestCertificates Make() {
  constexpr const char* kLoopback = "DNS:localhost,IP:127.0.0.1,IP:::1";
  TestCertificates made;
  made.ca = Issue("Quorrel test CA", "", nullptr, -1, 30);
  made.good = Issue("localhost", kLoopback, &made.ca, -1, 30);
  made.selfSigned = Issue("localhost", kLoopback, nullptr, -1, 30);
  made.expired = Issue("localhost", kLoopback, &made.ca, -30, -1);
  made.otherName = Issue("other.example", "DNS:other.example", &made.ca, -1, 30);
  // Not part of the result, so a test cannot get at this CA through TestCertificates to trust it.
  static const TestIdentity strangerCa = Issue("Stranger CA", "", nullptr, -1, 30);
  made.unknownCa = Issue("localhost", kLoopback, &strangerCa, -1, 30);
  made.wildcard = Issue("*.example.test", "DNS:*.example.test", &made.ca, -1, 30);
  made.partialWildcard = Issue("f*.example.test", "DNS:f*.example.test", &made.ca, -1, 30);
  return made;
}

}  // namespace

const TestCertificates& TestCertificates::Get() {
  // Threads that arrive together on first use wait here until one of them has finished Make.
  static const TestCertificates certificates = Make();
  return certificates;
}

void WriteCertificatePem(const std::filesystem::path& file, X509* certificate) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (out == nullptr || PEM_write_X509(out, certificate) != 1)
    ADD_FAILURE() << "test certificates: cannot write " << file;
  if (out) std::fclose(out);
}
