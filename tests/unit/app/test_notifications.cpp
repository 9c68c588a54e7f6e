// When a landed message raises a desktop notification, and what it says.
#include "app/notifications.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Checks the two halves of a desktop notification separately: notification_wanted decides from run
// mode, setting and focus, and notification_format fills the summary and body from the sender and
// text. Both run on plain tables of cases, with no desktop involved.
TEST(Notifications, OnlyTheClientWithoutFocusAndWithTheSettingOn)
{
    struct Case {
        RunMode mode;
        int setting, focused, wanted;
    } cases[] = {
        {RUN_APPLICATION, 1, 0, 1},
        {RUN_SAVER_APPLICATION, 1, 0, 1},
        {RUN_APPLICATION, 1, 1, 0},
        {RUN_APPLICATION, 0, 0, 0},
        // The saver never notifies, whatever its focus.
        {RUN_SCREEN_SAVER, 1, 0, 0},
        {RUN_WINDOWLESS_SAVER, 1, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(notification_wanted(c.mode, c.setting, c.focused), c.wanted)
            << run_mode_name(c.mode) << " " << c.setting << " " << c.focused;
}

TEST(Notifications, SummaryNamesTheSenderBodyIsTheFirstLineEscaped)
{
    // Only the body is escaped: "c<d>" stays as it is in the summary. The stray byte \xFF is not
    // valid UTF-8 and becomes a question mark.
    struct Case {
        const char *nickname, *text, *summary, *body;
    } cases[] = {
        {"alice", "Hello from Verona", "Message from alice", "Hello from Verona"},
        {"bob", "first\nsecond", "Message from bob", "first"},
        {"c<d>", "a & b <i>x</i>", "Message from c<d>", "a &amp; b &lt;i&gt;x&lt;/i&gt;"},
        {"\xC3\xA9mile", "caf\xC3\xA9 \xFF!", "Message from \xC3\xA9mile", "caf\xC3\xA9 ?!"},
        {"", "", "Message from ", ""},
    };
    for (const Case &c : cases) {
        NotificationText n;
        notification_format(c.nickname, c.text, &n);
        EXPECT_STREQ(n.summary, c.summary);
        EXPECT_STREQ(n.body, c.body);
    }
}

TEST(Notifications, ALongTextIsCutAtAWholeCharacterAndEntity)
{
    // The x's leave two bytes besides the terminator. "&amp;" needs five, so it is dropped whole,
    // and the two-byte letter after it is not pulled forward into the gap.
    std::string text(NOTIFICATION_BODY_SIZE - 3, 'x');
    text += "&\xC3\xA9";
    NotificationText n;
    notification_format("a", text.c_str(), &n);
    EXPECT_EQ(std::string(n.body), std::string(NOTIFICATION_BODY_SIZE - 3, 'x'));
}

} // namespace
