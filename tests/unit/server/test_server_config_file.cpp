// The configuration file: the packaged one shows every default, values apply below the
// command line, and a bad file says where and why.
#include "server/server_options.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{

// Runs the server's option parser on command lines and configuration files written for the
// occasion, and compares the resulting options or error text. parse() puts the program name in
// front, as argv has it, and hands back the parser's result and, if asked, its message. The tests
// write a file into a temporary folder and name it with --config. Between them they cover the
// packaged file against the defaults, the order file, environment, command line, the wording of
// errors, and the help text against the option table.
int parse(std::vector<const char *> args, ServerOptions *o, std::string *error = nullptr)
{
    args.insert(args.begin(), "parvela-server");
    char text[1024] = {0};
    int result = server_options_parse((int)args.size(), args.data(), o, text, (int)sizeof text);
    if (error != nullptr) *error = text;
    return result;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text)
{
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before a test parses it.
    std::ofstream(path) << text;
}

// The packaged file names every option but --config once, commented out with its default:
// with every "# key = value" line taken in, the server runs with exactly the defaults.
TEST(ServerConfigFile, PackagedFileShowsEveryOptionWithItsDefault)
{
    std::string text = read_file(PARVELA_SOURCE_DIR "/packaging/config/server.toml");
    ASSERT_FALSE(text.empty());
    // The whole line must match and the key may hold no spaces, so a prose comment of several
    // words is passed over. "# max-users = 50" would give the key "max-users" and the value "50".
    std::regex commented("^# ([a-z-]+) = (.*)$");
    std::istringstream lines(text);
    std::string line, uncommented;
    std::set<std::string> keys;
    while (std::getline(lines, line)) {
        std::smatch m;
        // Only blank lines and comments may stand in the packaged file, so that installing it
        // unedited changes no option.
        ASSERT_FALSE(!line.empty() && line[0] != '#') << "an active line: " << line;
        if (!std::regex_match(line, m, commented)) continue;
        // insert() reports false in second when the key is already in the set, which is how a
        // repeated option shows up.
        EXPECT_TRUE(keys.insert(m[1]).second) << "twice: " << m[1];
        uncommented += m[1].str() + " = " + m[2].str() + "\n";
    }
    int count = 0;
    const ServerOption *table = server_option_table(&count);
    for (int i = 0; i < count; i++) {
        if (table[i].reload == OPTION_COMMAND) continue;
        // The table's names begin with "--" and the file's keys do not, so the first two
        // characters are skipped: "--rate" is looked up as "rate".
        EXPECT_EQ(keys.count(table[i].name + 2), 1u) << table[i].name << " is not in the file";
    }
    TempFolder dir("config");
    write_file(dir.file("all.toml"), uncommented);
    ServerOptions from_file, defaults;
    std::string error;
    ASSERT_EQ(parse({"--config", dir.file("all.toml").c_str()}, &from_file, &error),
              SERVER_OPTIONS_RUN)
        << error;
    ASSERT_EQ(parse({}, &defaults), SERVER_OPTIONS_RUN);
    for (int i = 0; i < count; i++) {
        if (table[i].reload == OPTION_COMMAND) continue;
        // The two texts serve only the failure message; server_option_same decides whether the
        // values agree.
        char shown[256], wanted[256];
        server_option_format(&table[i], &from_file, shown, (int)sizeof shown);
        server_option_format(&table[i], &defaults, wanted, (int)sizeof wanted);
        EXPECT_TRUE(server_option_same(&table[i], &from_file, &defaults))
            << table[i].name << ": the file says " << shown << ", the default is " << wanted;
    }
}

TEST(ServerConfigFile, ValuesApplyAndTheCommandLineWins)
{
    TempFolder dir("config");
    std::string path = dir.file("server.toml");
    write_file(path, "# a comment\n"
                     "listen = \"*:40100\"\n"
                     "max-users = 50\n"
                     "motd = \"Привет, мир\"  # any script in a string\n"
                     "demo-interval-scale = 0.5\n"
                     "verbose = true\n"
                     "ban-file = \"/etc/parvela/bans\"\n"
                     "metrics-listen = \"127.0.0.1:9464\"\n"
                     "rate = 7\n");
    ServerOptions o;
    ASSERT_EQ(parse({"--config", path.c_str(), "--rate=9"}, &o), SERVER_OPTIONS_RUN);
    // The one listen string is split into host and port: "*:40100" gives "*" and 40100.
    EXPECT_STREQ(o.listen_host, "*"); // both families
    EXPECT_EQ(o.listen_port, 40100);
    EXPECT_EQ(o.max_users, 50);
    EXPECT_STREQ(o.motd, "Привет, мир");
    // The length is in bytes: nine Cyrillic letters of two bytes each, a comma and a space make
    // 20.
    EXPECT_EQ(o.motd_length, (int)strlen("Привет, мир"));
    EXPECT_DOUBLE_EQ(o.demo_interval_scale, 0.5);
    EXPECT_EQ(o.verbose, 1);
    EXPECT_STREQ(o.ban_file, "/etc/parvela/bans");
    EXPECT_STREQ(o.metrics_host, "127.0.0.1");
    EXPECT_EQ(o.metrics_port, 9464);
    EXPECT_EQ(o.rate_per_second, 9) << "the command line wins, wherever it stands";
    // Here --rate stands before --config and in its two-word form. It still beats the file's 7, so
    // values from the file must not simply be applied at the place where --config appears, while
    // max-users still comes from the file.
    ASSERT_EQ(parse({"--rate", "3", "--config", path.c_str()}, &o), SERVER_OPTIONS_RUN);
    EXPECT_EQ(o.rate_per_second, 3);
    EXPECT_EQ(o.max_users, 50);

    // The service's environment sits between the file and the command line.
    setenv(SERVER_LISTEN_ENVIRONMENT, "127.0.0.2:40200", 1);
    // The file asks for port 40100, yet the variable's host and port both replace it.
    ASSERT_EQ(parse({"--config", path.c_str()}, &o), SERVER_OPTIONS_RUN);
    EXPECT_STREQ(o.listen_host, "127.0.0.2");
    EXPECT_EQ(o.listen_port, 40200);
    ASSERT_EQ(parse({"--config", path.c_str(), "--listen", "127.0.0.3:1"}, &o), SERVER_OPTIONS_RUN);
    EXPECT_STREQ(o.listen_host, "127.0.0.3");
    setenv(SERVER_LISTEN_ENVIRONMENT, "", 1);
    ASSERT_EQ(parse({"--config", path.c_str()}, &o), SERVER_OPTIONS_RUN);
    EXPECT_EQ(o.listen_port, 40100) << "an empty variable is no address";
    setenv(SERVER_LISTEN_ENVIRONMENT, "nohost", 1);
    std::string error;
    EXPECT_EQ(parse({}, &o, &error), SERVER_OPTIONS_ERROR);
    // The message has to name the variable, as no file or argument in this call could lead the
    // reader to the bad address.
    EXPECT_NE(error.find(SERVER_LISTEN_ENVIRONMENT), std::string::npos) << error;
    unsetenv(SERVER_LISTEN_ENVIRONMENT);

    // Help and version need no readable file.
    EXPECT_EQ(parse({"--config", "/nonexistent/x.toml", "--help"}, &o), SERVER_OPTIONS_HELP);
}

// A bad file stops the start with the file, the line, the key and the reason.
TEST(ServerConfigFile, BadFilesSayWhereAndWhy)
{
    // says is a piece to be found anywhere in the message, not the whole of it, so cases that rest
    // on the parser's own wording ask for little more than the line number.
    struct Case {
        const char *text;
        const char *says;
    } cases[] = {
        {"rate = 5\nfrobnicate = 1\n", "line 2: frobnicate: unknown key"},
        {"max-users = 0\n", "line 1: max-users: bad value"},
        {"max-users = \"many\"\n", "line 1: max-users: wants a whole number"},
        {"\n\nverbose = 1\n", "line 3: verbose: wants true or false"},
        {"motd = 12\n", "line 1: motd: wants a string"},
        {"listen = \"nohost\"\n", "line 1: listen: bad value"},
        {"config = \"/x\"\n", "line 1: config: only on the command line"},
        {"--rate = 5\n", "line 1"},
        {"[server]\nrate = 5\n", "line 1: server: unknown key"},
        {"rate = 5\nrate = 6\n", "line 2"}, // the parser's own words
        {"ports = [1, 2]\n", "line 1: not a line this file may hold"},
        {"motd = \"\"\"\nx\n\"\"\"\n", "line 1: not a line this file may hold"},
        {"rate = \n", "line 1"},
        {"tls-cert = \"/c.pem\"\n", "--tls-cert or --tls-key without --tls-listen"},
        {"zzz = 1\nmax-users = 0\n", "line 1: zzz"}, // the first fault in the file's order
        {"\"bad\\u0007key\" = 1\n", "bad\\x07key: unknown key"},
    };
    TempFolder dir("config");
    std::string path = dir.file("server.toml");
    for (const Case &c : cases) {
        // Each case overwrites the same file, so nothing of the case before it is left.
        write_file(path, c.text);
        ServerOptions o;
        std::string error;
        EXPECT_EQ(parse({"--config", path.c_str()}, &o, &error), SERVER_OPTIONS_ERROR) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
        // Only cases that expect a line number are held to starting with the path. The TLS case
        // concerns options that do not fit together, and its expected text names no line.
        if (strstr(c.says, "line") != nullptr) {
            // rfind with position 0 can match only at the very start, so a result of 0 means that
            // the message begins with the path.
            EXPECT_EQ(error.rfind(path, 0), 0u) << "the file is named first: " << error;
        }
    }
    ServerOptions o;
    std::string error;
    EXPECT_EQ(parse({"--config", dir.file("missing.toml").c_str()}, &o, &error),
              SERVER_OPTIONS_ERROR);
    // A file that cannot be opened is an error with the system's reason, not a quiet start with
    // the defaults.
    EXPECT_NE(error.find("missing.toml: No such file"), std::string::npos) << error;
}

// The help text names every option of the table with its value.
TEST(ServerConfigFile, HelpNamesEveryOption)
{
    std::string usage = server_usage();
    int count = 0;
    const ServerOption *table = server_option_table(&count);
    for (int i = 0; i < count; i++) {
        // The two spaces are the indent of an option's entry in the help, so a mention inside a
        // sentence after a single space does not count.
        std::string head = std::string("  ") + table[i].name;
        // An option without a value_name is looked for by its name alone; otherwise the value's
        // name must follow after one space.
        if (table[i].value_name != nullptr) head += std::string(" ") + table[i].value_name;
        EXPECT_NE(usage.find(head), std::string::npos) << head;
    }
    // No line is wider than a terminal.
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_LE(line.size(), 88u) << line;
}

} // namespace
