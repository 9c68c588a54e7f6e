// The client's TLS rules: which hosts get TLS, the Networking page's tri-state, the pinned
// fingerprint's text and what each handshake failure means.
#include "client/tls_rule.h"

#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// The host is judged by its text, and only strict spellings of loopback count as this machine:
// localhost in any case with an optional final dot, four plain decimal parts starting with 127, or
// ::1 in its short, long or bracketed form. Whatever fails to parse gets TLS, so a misread host
// errs towards encryption. That is why 127.1 and 0127.0.0.1 expect 1, though some resolvers take
// them for loopback.
TEST(TlsRule, EveryHostButThisMachineGetsTls)
{
    const struct {
        const char *host;
        int tls;
    } cases[] = {
        {"localhost", 0},
        {"LocalHost", 0},
        {"localhost.", 0},
        {"127.0.0.1", 0},
        {"127.255.255.254", 0},
        {"127.1.2.3", 0},
        {"globe.example.org", 1},
        {"128.0.0.1", 1},
        {"10.0.0.1", 1},
        {"127.0.0.256", 1},
        {"127.0.0.1.example.org", 1},
        {"localhost.example.org", 1},
        {"127.1", 1},
        {"127.0.0.01x", 1},
        {"0127.0.0.1", 1},
        {"::1", 0},
        {"0:0:0:0:0:0:0:1", 0},
        {"[::1]", 0},
        {"[::1]:40000", 0},
        {"::2", 1},
        {"[::1", 1},
        {"2001:db8::1", 1},
        {"[2001:db8::1]:40000", 1},
        {"", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tls_automatic_for_host(c.host), c.tls) << c.host;
    // A null host is answered like the empty one above, with TLS.
    EXPECT_EQ(tls_automatic_for_host(nullptr), 1);
}

// A stored 0 or 1 overrides the host, while the automatic value defers to the host rule. Going
// back, the box stores a fixed 0 or 1 only where it differs from what the host would get by
// itself.
TEST(TlsRule, StoredChoiceAndTheBoxThatStoresIt)
{
    const struct {
        int32_t stored;
        const char *host;
        int wanted;
    } wanted[] = {
        {SETTING_TLS_AUTOMATIC, "localhost", 0},
        {SETTING_TLS_AUTOMATIC, "example.org", 1},
        {1, "localhost", 1},
        {0, "example.org", 0},
        {1, "example.org", 1},
        {0, "127.0.0.1", 0},
    };
    for (const auto &c : wanted)
        EXPECT_EQ(tls_wanted(c.stored, c.host), c.wanted) << c.stored << " " << c.host;
    // example.org gets TLS by itself, so a ticked box adds nothing and is stored as automatic; for
    // localhost below, the same tick is a deviation and is stored as 1.
    EXPECT_EQ(tls_setting_from_box(1, "example.org"), SETTING_TLS_AUTOMATIC);
    EXPECT_EQ(tls_setting_from_box(0, "example.org"), 0);
    EXPECT_EQ(tls_setting_from_box(1, "localhost"), 1);
    EXPECT_EQ(tls_setting_from_box(0, "127.0.0.1"), SETTING_TLS_AUTOMATIC);
}

TEST(TlsRule, PinTextsParseFormatAndDisplay)
{
    unsigned char sha[QEL_TLS_FINGERPRINT_LEN];
    // The bytes start 5, 42, 79, hence 052a4f below. From i = 7 the sum passes 255 and the cast
    // keeps its low byte: 264 becomes 8.
    for (int i = 0; i < QEL_TLS_FINGERPRINT_LEN; i++)
        sha[i] = (unsigned char)(i * 37 + 5);
    char stored[TLS_PIN_TEXT_SIZE], shown[TLS_FINGERPRINT_DISPLAY_SIZE];
    tls_pin_format(sha, stored, sizeof stored);
    tls_fingerprint_display(sha, shown, sizeof shown);
    // Two digits for each of 32 bytes make 64; the display form adds 31 colons between them, which
    // makes 95.
    EXPECT_EQ(strlen(stored), 64u);
    EXPECT_EQ(std::string(stored).substr(0, 6), "052a4f");
    EXPECT_EQ(std::string(shown).substr(0, 9), "05:2A:4F:");
    EXPECT_EQ(strlen(shown), 95u);

    // Either form must parse back to the same bytes, so the parser takes both letter cases, with
    // or without colons.
    for (const char *text : {(const char *)stored, (const char *)shown}) {
        unsigned char back[QEL_TLS_FINGERPRINT_LEN] = {};
        EXPECT_EQ(tls_pin_parse(text, back), TLS_PIN_SET) << text;
        EXPECT_EQ(memcmp(back, sha, sizeof sha), 0) << text;
    }
    std::string padded = std::string("  ") + stored + " ";
    EXPECT_EQ(tls_pin_parse(padded.c_str(), sha), TLS_PIN_SET);
    EXPECT_EQ(tls_pin_parse("", sha), TLS_PIN_NONE);
    EXPECT_EQ(tls_pin_parse("   ", sha), TLS_PIN_NONE);
    EXPECT_EQ(tls_pin_parse(nullptr, sha), TLS_PIN_NONE);
    // Malformed are a digit too few or too many, a non-hex digit, a colon that doesn't stand
    // singly between two bytes, and a prefix.
    const std::string good = stored;
    for (const std::string &bad :
         {good.substr(0, 63), good + "0", good.substr(0, 62) + "0g", ":" + good,
          good.substr(0, 2) + "::" + good.substr(2), std::string("sha256:") + good})
        EXPECT_EQ(tls_pin_parse(bad.c_str(), sha), TLS_PIN_MALFORMED) << bad;
    // Eight bytes cannot hold 64 digits and the terminator. The result is then empty, not a
    // cut-off pin; the initial "x" shows that the call cleared it.
    char small[8] = "x";
    tls_pin_format(sha, small, sizeof small);
    EXPECT_STREQ(small, "");
}

TEST(TlsRule, FailuresNeverFallBackToPlainAndNeverTrustByThemselves)
{
    // A certificate alone doesn't lead to the trust question: the cause must be the certificate
    // too, and no pin is set in that row. A pin mismatch stays one even when no certificate came
    // with the failure.
    const struct {
        int status, cause, has_certificate, pinned;
        TlsVerdict verdict;
    } cases[] = {
        // What says nothing of the server's TLS is tried again, pinned or not.
        {QEL_E_CONNECT, QEL_TLS_CAUSE_CONNECT, 0, 0, TLS_UNREACHABLE},
        {QEL_E_CONNECT, QEL_TLS_CAUSE_CONNECT, 0, 1, TLS_UNREACHABLE},
        {QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_CLOSED, 0, 0, TLS_CLOSED},
        {QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_SILENT, 0, 0, TLS_NO_ANSWER},
        {QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_SILENT, 0, 1, TLS_NO_ANSWER},
        // Only bytes that cannot be TLS stop the login, never to be tried in the clear.
        {QEL_E_TLS_NOT_OFFERED, QEL_TLS_CAUSE_NOT_TLS, 0, 0, TLS_NOT_OFFERED},
        {QEL_E_TLS_NOT_OFFERED, QEL_TLS_CAUSE_NOT_TLS, 0, 1, TLS_NOT_OFFERED},
        {QEL_E_TLS_VERIFY, QEL_TLS_CAUSE_CERTIFICATE, 1, 0, TLS_ASK_TRUST},
        {QEL_E_TLS_VERIFY, QEL_TLS_CAUSE_PIN, 1, 1, TLS_PIN_MISMATCH},
        {QEL_E_TLS_VERIFY, QEL_TLS_CAUSE_PIN, 0, 1, TLS_PIN_MISMATCH},
        {QEL_E_TLS_VERIFY, QEL_TLS_CAUSE_CERTIFICATE, 0, 0, TLS_RETRY}, // nothing to ask about
        {QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_ALERT, 1, 0, TLS_RETRY},
        {QEL_E_TLS_HANDSHAKE, QEL_TLS_CAUSE_HANDSHAKE, 0, 1, TLS_RETRY},
    };
    for (const auto &c : cases) {
        // Zeroed first, so the fields not set here hold no stray values when the verdict is
        // formed.
        qel_tls_failure_t f = {};
        f.status = c.status;
        f.cause = c.cause;
        f.has_peer_certificate = c.has_certificate;
        EXPECT_EQ(tls_judge_failure(&f, c.pinned), c.verdict)
            << c.cause << " " << c.has_certificate << " " << c.pinned;
    }
}

} // namespace
