// Command 184: a user setting read into scenario variables.

#include "enginecore/commands/enginetest.h"
#include "enginecore/virtualfontnametable.h"
#include "services/fontnamesettings.h"
#include "services/usersettingcmdexecutor.h"
#include "services/usersettingmanager.h"

#include <gtest/gtest.h>

namespace {

using namespace quaven::fixtures;
using namespace quaven::test;

// One table row: the tagged arguments given to command 184, and what vFlag and vA must hold once
// the script has ended.
struct Case {
    const char* what;
    std::vector<Arg> args;
    bool flag;          // expected vFlag (starts true)
    std::int32_t value; // expected vA (starts -1)
};

TEST(UserSettingCommandTest, ReadsASettingIntoVariables) {
    // An unknown name, or a name with the wrong case, clears vFlag. It then puts tag 3's number
    // into vA, or 0 when tag 3 is absent. The font-name setting sets vFlag but leaves vA at tag
    // 3's 7. With two tag 0 arguments the later "Level" wins, and vFlag, which is not given, keeps
    // its start value.
    const Case cases[] = {
        {"a known integer",
         {arg(0, str("Level")), arg(1, varRef(vFlag)), arg(2, varRef(vA))},
         true,
         42},
        {"tags in any order",
         {arg(2, varRef(vA)), arg(3, num(7)), arg(1, varRef(vFlag)), arg(0, str("Level"))},
         true,
         42},
        {"an unknown name",
         {arg(0, str("Nothing")), arg(1, varRef(vFlag)), arg(2, varRef(vA)), arg(3, num(7))},
         false,
         7},
        {"case matters",
         {arg(0, str("level")), arg(1, varRef(vFlag)), arg(2, varRef(vA))},
         false,
         0},
        {"a font-name setting",
         {arg(0, str("VirtualFontName_msg")), arg(1, varRef(vFlag)), arg(2, varRef(vA)),
          arg(3, num(7))},
         true,
         7},
        {"the later tag counts",
         {arg(0, str("Nothing")), arg(0, str("Level")), arg(2, varRef(vA)), arg(3, num(1))},
         true,
         42},
        {"an empty name writes nothing",
         {arg(0, str("")), arg(1, varRef(vFlag)), arg(2, varRef(vA)), arg(3, num(7))},
         true,
         -1},
        {"other tags are evaluated",
         {arg(9, increment(vB)), arg(0, str("Level")), arg(2, varRef(vA))},
         true,
         42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness, manager and executor per case, so no variable or registration carries
        // over from the previous row.
        EngineHarness h(Script().command(184, c.args).end());
        auto settings = std::make_shared<nov::UserSettingManager>();
        // The integer setting "Level", value 42 in 0 to 100, is the one the cases look up.
        settings->addItem(std::make_shared<nov::SettingItemAnyInt>(
            "Level", nov::SettingItemType::IntLinear, 42, "t", 0, 100, "", ""));
        auto table = std::make_shared<nov::VirtualFontNameTable>();
        table->setMapping("msg", "", 0, "Face");
        // A font-name setting built as "msg" over a one-mapping table; the cases reach it as
        // "VirtualFontName_msg".
        settings->addItem(std::make_shared<nov::SettingItemVirtualFontName>("msg", table));
        nov::UserSettingCmdExecutor executor(settings);
        h.decoder->registerExecutor(executor);
        // Start values that no lookup here produces, so a case that writes nothing shows as true
        // and -1.
        h.member(vFlag).setBool(true);
        h.member(vA).setInt(-1);
        EXPECT_GT(h.runToEnd(), 0);
        EXPECT_EQ(h.flagVar(vFlag), c.flag);
        EXPECT_EQ(h.intVar(vA), c.value);
    }
}

} // namespace
