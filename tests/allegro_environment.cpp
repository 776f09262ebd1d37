// Every unit-test binary starts Allegro once, without a display, and ends it
// after the last test; gtest's main runs the tests.
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

namespace {

class AllegroEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(al_install_system(ALLEGRO_VERSION_INT, nullptr)); }
    void TearDown() override { al_uninstall_system(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): gtest takes the raw pointer and owns it
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);
    return RUN_ALL_TESTS();
}
