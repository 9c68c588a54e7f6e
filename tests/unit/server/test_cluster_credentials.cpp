// The file of a server's NATS account: what it may hold, and refusals that never show the
// password.
#include "server/cluster_credentials.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string.h>
#include <string>

namespace
{

// A value runs from the first "=" to the line end, so a password may contain "=" itself. A null
// error in the table means that no message is checked.
TEST(ClusterCredentials, FilesAndWhatTheyGive)
{
    TempFolder folder("creds");
    struct Case {
        const char *text;
        int rc;
        const char *user, *password, *ca, *error;
    } cases[] = {
        {"user=node1\npassword=s3cret=x\n", 0, "node1", "s3cret=x", "", nullptr},
        {"# the account\r\nuser=node2\r\npassword=p\r\nca=/etc/nats/ca.pem\r\n", 0, "node2", "p",
         "/etc/nats/ca.pem", nullptr},
        {"", 0, "", "", "", nullptr}, // nothing: no account
        {"user=node1\n", -1, "", "", "", "a user needs a password"},
        {"password=hunter2\n", -1, "", "", "", "a user needs a password"},
        {"user=node1\npasword=hunter2\n", -1, "", "", "", "line 2 is not user=, password= or ca="},
        {"user=node1\npassword=\n", -1, "", "", "", "line 2 is not"},
        {"hunter2\n", -1, "", "", "", "line 1 is not"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream closes at the end of this statement, so the text is on file before
        // it is read, and each case replaces the one before.
        std::ofstream(folder.file("nats.creds")) << c.text;
        ClusterCredentials got;
        char error[256] = "";
        EXPECT_EQ(cluster_credentials_read(folder.file("nats.creds").c_str(), &got, error,
                                           (int)sizeof error),
                  c.rc);
        // After a refusal all three fields must be empty, even when a valid user line came before
        // the fault.
        EXPECT_STREQ(got.user, c.user);
        EXPECT_STREQ(got.password, c.password);
        EXPECT_STREQ(got.ca, c.ca);
        if (c.error != nullptr) {
            EXPECT_NE(strstr(error, c.error), nullptr) << error;
        }
        // A misspelt key or a bare password is reported by line number; quoting the line would put
        // the password in a log.
        EXPECT_EQ(strstr(error, "hunter2"), nullptr) << "the password in an error: " << error;
    }
    // A missing file is a fault, while an empty one means no account.
    ClusterCredentials got;
    char error[256] = "";
    EXPECT_EQ(cluster_credentials_read(folder.file("none").c_str(), &got, error, 256), -1);
    EXPECT_NE(strstr(error, "cannot read"), nullptr);
}

} // namespace
