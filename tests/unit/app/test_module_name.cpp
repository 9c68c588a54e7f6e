// The program file's name: a link's own name counts, a forged argv[0] does not.
#include "app/module_name.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// Checks which name module_name_choose picks from argv[0], the real program path and a PATH
// string. SetUp makes an empty program file and a symbolic link to it in a temporary folder, so
// the tests can offer names that lead to the program and names that do not.
class ModuleName : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path().empty());
        dir = folder.path();
        program = dir + "/parvela";
        link = dir + "/parvela.scr";
        FILE *f = fopen(program.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        ASSERT_EQ(symlink("parvela", link.c_str()), 0);
    }
    TempFolder folder{"module"};
    std::string dir, program, link;
};

TEST_F(ModuleName, LinkNameIsKeptWhenItLeadsToTheProgram)
{
    EXPECT_EQ(module_name_choose(link.c_str(), program, ""), link);
}

TEST_F(ModuleName, BareNameIsFoundThroughPath)
{
    // The missing folder comes first to show that the search goes on to the next entry. When no
    // entry holds the name, the real path is returned.
    std::string path = "/nonexistent:" + dir;
    EXPECT_EQ(module_name_choose("parvela.scr", program, path.c_str()), "parvela.scr");
    EXPECT_EQ(module_name_choose("parvela.scr", program, "/nonexistent"), program);
}

TEST_F(ModuleName, ForgedOrMissingArgv0GivesTheRealFile)
{
    EXPECT_EQ(module_name_choose("/usr/bin/other.scr", program, ""), program);
    EXPECT_EQ(module_name_choose("", program, ""), program);
    EXPECT_EQ(module_name_choose(nullptr, program, ""), program);
}

TEST_F(ModuleName, WithoutProcArgv0IsTheFallback)
{
    EXPECT_EQ(module_name_choose("parvela.scr", "", ""), "parvela.scr");
    EXPECT_EQ(module_name_choose(nullptr, "", ""), "");
}

} // namespace
