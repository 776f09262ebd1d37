// Reading memcheck's XML report and telling the game's lost blocks from the
// graphics stack's, on a report written the way memcheck writes one: a block
// the game loses must fail the memcheck tests however deep in Allegro it was
// allocated, and the driver's own must not, even without symbols.
#include "memcheck_report.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

constexpr const char* GAME = "/build/petalwingrunner";

// One <frame>; an empty object leaves out <obj>, as memcheck does for code in
// a library unloaded before the leak check, and an empty function <fn>.
std::string frame(const std::string& object, const std::string& function) {
    std::string xml = "    <frame>\n      <ip>0x4841888</ip>\n";
    if (!object.empty()) {
        xml += "      <obj>" + object + "</obj>\n";
    }
    if (!function.empty()) {
        xml += "      <fn>" + function + "</fn>\n";
    }
    return xml + "    </frame>\n";
}

std::string leak(const std::string& frames) {
    return "<error>\n  <unique>0x1</unique>\n  <tid>1</tid>\n  <kind>Leak_DefinitelyLost</kind>\n"
           "  <xwhat>\n    <text>56 bytes in 1 blocks are definitely lost in loss record 7 of "
           "9</text>\n    <leakedbytes>56</leakedbytes>\n  </xwhat>\n  <stack>\n" +
           frames + "  </stack>\n</error>\n";
}

const std::string MALLOC =
    frame("/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so", "malloc");
const std::string NEW =
    frame("/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so", "operator new(unsigned long)");
const std::string ALLEGRO = "/usr/lib/x86_64-linux-gnu/liballegro.so.5.2.8";
const std::string LIBC = "/usr/lib/x86_64-linux-gnu/libc.so.6";

TEST(MemcheckReport, TellsTheGamesLostBlocksFromTheGraphicsStacks) {
    struct Case {
        const char* name;
        std::string frames;
        bool games;
    };
    const Case cases[] = {
        {"allocated in the game's own code",
         NEW + frame(GAME, "GameLogic::move_player") + frame(GAME, "user_main()"), true},
        {"a bitmap made by Allegro for the game",
         MALLOC + frame(ALLEGRO, "al_malloc_with_context") + frame(ALLEGRO, "al_create_bitmap") +
             frame(GAME, "IconSheet::IconSheet()"),
         true},
        {"through the C++ runtime for the game",
         NEW +
             frame("/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30",
                   "std::thread::_M_start_thread") +
             frame(GAME, "run_game(int, char**)"),
         true},
        {"in an unloaded driver under a flip",
         MALLOC + frame("", "") + frame("", "") + frame(ALLEGRO, "al_flip_display") +
             frame(GAME, "frame_loop"),
         false},
        {"in Mesa's GLX under Allegro's display",
         MALLOC + frame("/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0.0.0", "glXCreateWindow") +
             frame(ALLEGRO, "al_create_display") + frame(GAME, "user_main()"),
         false},
        {"on a driver thread that never reaches the game",
         MALLOC + frame("", "") + frame(LIBC, "start_thread") + frame(LIBC, "clone"), false},
        {"allocated straight from Xlib",
         MALLOC + frame("/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0", "XCreateGC") +
             frame(GAME, "user_main()"),
         false},
    };
    std::string report = "<?xml version=\"1.0\"?>\n<valgrindoutput>\n";
    for (const Case& c : cases) {
        report += leak(c.frames);
    }
    report += "</valgrindoutput>\n";

    const std::vector<MemcheckError> errors = memcheck_errors(report);
    ASSERT_EQ(errors.size(), std::size(cases));
    for (std::size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(errors[i].is_leak());
        EXPECT_EQ(errors[i].what, "56 bytes in 1 blocks are definitely lost in loss record 7 of 9");
        EXPECT_EQ(lost_by_the_game(errors[i], GAME), cases[i].games) << describe(errors[i]);
    }
}

TEST(MemcheckReport, ReadsAccessErrorsWithTheirStackAndUnescapesNames) {
    const std::string report =
        "<valgrindoutput>\n<error>\n  <kind>InvalidRead</kind>\n  <what>Invalid read of size "
        "4</what>\n  <stack>\n" +
        frame(GAME, "std::vector&lt;int&gt;::at(unsigned long) &amp;&amp;") + frame(GAME, "main") +
        "  </stack>\n  <auxwhat>Address 0x0 is not stack'd</auxwhat>\n  <stack>\n" +
        frame(LIBC, "free") + "  </stack>\n</error>\n</valgrindoutput>\n";
    const std::vector<MemcheckError> errors = memcheck_errors(report);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].is_leak());
    EXPECT_EQ(errors[0].kind, "InvalidRead");
    EXPECT_EQ(errors[0].what, "Invalid read of size 4");
    // The first stack is where it happened; the auxiliary one is left out.
    ASSERT_EQ(errors[0].stack.size(), 2u);
    EXPECT_EQ(errors[0].stack[0].function, "std::vector<int>::at(unsigned long) &&");
    EXPECT_EQ(errors[0].stack[1].object, GAME);
}

}  // namespace
