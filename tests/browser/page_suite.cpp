// The bodies of the helpers that page_suite.hpp declares, and describes,
// for every test file of the browser suite.
#include "page_suite.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_page.hpp"
#include "child_process.hpp"
#include "rules/icons.hpp"
#include "screen_cells.hpp"

namespace page_tests {

const char* code_of(KeySym key) {
    switch (key) {
        case XK_Left:
            return "ArrowLeft";
        case XK_Right:
            return "ArrowRight";
        case XK_Up:
            return "ArrowUp";
        case XK_Down:
            return "ArrowDown";
        case XK_Return:
            return "Enter";
        case XK_space:
            return "Space";
        default:
            return "Unidentified";
    }
}

bool drawn_in_blocks(const Capture& capture) {
    for (int y = 0; y < capture.height(); ++y) {
        for (int x = 0; x < capture.width(); ++x) {
            if (capture.pixel(x, y) != capture.pixel(x - x % 4, y - y % 4)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<SeenIcon> catalogue_icon(const SeenCell& cell) {
    if (!cell.uniform) {
        return std::nullopt;
    }
    const auto found = std::ranges::find(ICON_PATTERNS, cell.pattern);
    if (found == ICON_PATTERNS.end()) {
        return std::nullopt;
    }
    const auto full = [](std::uint8_t c) { return c == 0 || c == 255; };
    if (!full(cell.colour.r) || !full(cell.colour.g) || !full(cell.colour.b) ||
        (cell.colour == BLACK) != (cell.pattern == 0)) {
        return std::nullopt;
    }
    return SeenIcon{static_cast<std::size_t>(found - ICON_PATTERNS.begin()), cell.colour};
}

const char* icon_kind(std::size_t index) {
    if (index == icon_slots::BLANK) {
        return "blank";
    }
    if (index == icon_slots::WALL) {
        return "wall";
    }
    if (index == icon_slots::CRAFT) {
        return "craft";
    }
    if (index == icon_slots::CRASH_SMALL) {
        return "small crash";
    }
    if (index == icon_slots::CRASH_LARGE) {
        return "large crash";
    }
    if (index < icon_slots::FIRST_BLOOM) {
        return "flower";
    }
    if (index < icon_slots::FIRST_LETTER) {
        return "bloom";
    }
    if (index < icon_slots::FIRST_DIGIT) {
        return "letter";
    }
    return "digit";
}

std::string secure_tunnel(const StaticSite& site) {
    constexpr std::string_view SECURE = "https://";
    const std::string root = site.root_url();
    if (!root.starts_with(SECURE)) {
        return "";
    }
    return root.substr(SECURE.size(), root.size() - SECURE.size() - 1);
}

std::vector<Stray> strays(BrowserPage& page, const StaticSite& site,
                          const std::vector<PageFiles>& also) {
    const std::string root = site.root_url();
    std::vector<PageFiles> allowed{{root, site.files(), site.folder()}};
    allowed.insert(allowed.end(), also.begin(), also.end());
    const auto allowed_url = [&](const std::string& url) {
        return std::ranges::any_of(allowed, [&](const PageFiles& files) { return files.has(url); });
    };
    const auto carried = [&](const std::string& url) {
        return std::ranges::any_of(allowed,
                                   [&](const PageFiles& files) { return files.carries(url); });
    };
    // A path of the site's, or through the proxy its whole URL.
    const auto site_url = [&](const std::string& target) {
        return target.starts_with('/') ? root + target.substr(1) : target;
    };
    // Over https, the one tunnel that leads to the site.
    const std::string tunnel = secure_tunnel(site);
    std::vector<Stray> found;
    for (const ServedRequest& request : site.requests()) {
        if (request.method == "CONNECT" && !tunnel.empty() && request.target == tunnel &&
            request.status == "200") {
            continue;
        }
        const std::string url = site_url(request.target);
        const bool plain = request.method == "GET" || request.method == "HEAD";
        if (plain && request.upgrade.empty() && allowed_url(url) &&
            (request.status == "200" || request.status == "304")) {
            continue;
        }
        std::string how;
        if (request.method == "CONNECT") {
            how = "a tunnel through the proxy, as a WebSocket or a secure connection opens one";
        } else if (!request.upgrade.empty()) {
            how = "an upgrade to " + request.upgrade;
        } else if (!url.starts_with(root)) {
            how = "through the proxy, for somewhere else";
        } else if (!plain) {
            how = "a " + request.method + " request";
        } else {
            how = "not a file of the site";
        }
        found.push_back({true, "the server (the page's proxy) was asked for " + request.method +
                                   ' ' + request.target + " (" + how + "), answered " +
                                   request.status});
    }
    for (const std::string& connection : site.trapped()) {
        found.push_back(
            {true, "a connection around the proxy reached the trap at port " + connection});
    }
    for (const PageRequest& request : page.requests()) {
        const bool data = request.url.starts_with("data:");
        if (!(data ? carried(request.url) : allowed_url(request.url))) {
            found.push_back(
                {false, "the browser reports a request (" + request.kind + ") for " +
                            (data ? request.url.substr(0, 60) + "..., not text of any file"
                                  : request.url + ", not a file") +
                            " of the site at " + root});
        }
    }
    return found;
}

void expect_no_strays(BrowserPage& page, const StaticSite& site,
                      const std::vector<PageFiles>& also) {
    for (const Stray& stray : strays(page, site, also)) {
        ADD_FAILURE() << stray.what;
    }
}

void expect_nothing_stored(BrowserPage& page) {
    const std::string stored = page.storage();
    EXPECT_TRUE(stored == "cookies=\"\" localStorage=0 sessionStorage=0 indexedDB=0" ||
                stored == "cookies=\"\" localStorage=0 sessionStorage=0 indexedDB=unlisted")
        << "the page stored: " << stored;
}

void expect_only_the_sites_files_and_nothing_stored(BrowserPage& page, const StaticSite& site) {
    expect_no_strays(page, site);
    expect_nothing_stored(page);
}

std::string planted_site(const std::filesystem::path& folder, const std::string& script) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(PETALWING_SITE_DIR)) {
        fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
    }
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string page = read(folder / "index.html");
    const std::size_t head_end = page.find("</head>");
    if (head_end == std::string::npos) {
        child_process::fail("the site's index.html has no </head> to plant before");
    }
    page.insert(head_end, "<script>\n" + read(script) + "</script>\n");
    std::ofstream(folder / "index.html", std::ios::binary | std::ios::trunc) << page;
    return folder.string();
}

std::string listed(const std::vector<SeenKey>& keys) {
    std::string text;
    for (const SeenKey& key : keys) {
        text +=
            "\n  " + key.code + (key.prevented ? " prevented" : " default") + " on " + key.focused;
    }
    return text.empty() ? " none" : text;
}

std::string engine_test_name(const ::testing::TestParamInfo<Engine>& engine) {
    return engine_name(engine.param);
}

void PlayedPage::open_page(int width, int height, Reached reached, BrowserContext context) {
    if (page_) {
        expect_nothing_but_the_game();
    }
    page_.reset();
    disk_.reset();
    if (engine() == Engine::webkit && !xvfb_) {
        xvfb_.emplace();
    }
    // The framing page is the server's other site, so the server is
    // started with it.
    if (reached == Reached::in_a_frame && !framing_) {
        site_.reset();
        framing_.emplace();
    }
    if (reached == Reached::scripted && !scripted_) {
        site_.reset();
        scripted_.emplace();
        planted_site(scripted_->path(), PETALWING_FRAMES_SCRIPT);
    }
    if (!site_) {
        site_.emplace(PETALWING_SITE_SERVER, scripted_ ? scripted_->path() : PETALWING_SITE_DIR, 0,
                      framing_ ? framing_->folder.path() : std::string());
    }
    page_.emplace(engine(), PETALWING_BROWSER_DRIVER, site_->proxy(),
                  xvfb_ ? std::optional<std::string>(xvfb_->display_name()) : std::nullopt,
                  Missing::nothing, 1, site_->certificate(), context);
    switch (reached) {
        case Reached::served:
        case Reached::scripted:
            page_->open(site_->root_url() + "index.html", width, height);
            break;
        case Reached::from_disk:
            disk_.emplace();
            page_->open(disk_->files.root + "index.html", width, height);
            break;
        case Reached::in_a_frame:
            framing_->frame(site_->root_url() + "index.html");
            page_->open(FramingPage::url(*site_), width, height);
            page_->enter_frame();
            break;
    }
}

void PlayedPage::TearDown() {
    if (page_) {
        expect_nothing_but_the_game();
    }
    page_.reset();
    disk_.reset();
    site_.reset();
    scripted_.reset();
    framing_.reset();
    xvfb_.reset();
}

void PlayedPage::expect_nothing_but_the_game() {
    const std::vector<std::string> console = page_->console();
    for (const std::string& line : console) {
        ADD_FAILURE() << "the console got: " << line;
    }
    std::vector<PageFiles> also;
    if (disk_) {
        also.push_back(disk_->files);
    }
    if (framing_) {
        also.push_back(framing_->files(*site_));
    }
    expect_no_strays(*page_, *site_, also);
    expect_nothing_stored(*page_);
}

void PlayedPage::expect_going_on_without_a_burst(int held_painted, const PageShot& back,
                                                 milliseconds back_for, const std::string& where) {
    const int back_painted = fresh_fill_prefix(back.capture);
    EXPECT_LE(back_painted - held_painted,
              STEPS_PER_SECOND * static_cast<int>(back_for.count()) / 1000 + 2)
        << "the held time's steps ran in a burst, " << where << " for " << back_for.count()
        << " ms; " << keep(back, where);
    std::this_thread::sleep_for(milliseconds{1500});
    const std::optional<PageShot> going = shot();
    ASSERT_TRUE(going);
    const double rate =
        1000.0 * (fresh_fill_prefix(going->capture) - back_painted) / (going->now - back.now);
    EXPECT_NEAR(rate, STEPS_PER_SECOND, STEPS_PER_SECOND * PACE_MARGIN)
        << "steps a second once " << where << "; " << keep(*going, "going on");
}

std::optional<PageShot> PlayedPage::await(const std::string& what, milliseconds timeout,
                                          const std::function<bool(const PageShot&)>& holds) {
    std::optional<PageShot> taken;
    const bool seen = poll_until(timeout, POLL_PAUSE, [&] {
        taken = shot();
        return taken && holds(*taken);
    });
    if (!seen) {
        ADD_FAILURE() << "no capture showed " << what << " within " << timeout.count() << " ms; "
                      << (taken ? "last " + keep(*taken, what) : "no canvas to read");
        return std::nullopt;
    }
    return taken;
}

std::optional<ScrollReading> PlayedPage::settled_scroll() {
    std::vector<ScrollReading> readings;
    const bool settled = poll_until(SHOW_TIMEOUT, milliseconds{0}, [&] {
        readings = page_->scrolls(SETTLE_SPAN);
        const auto moved = std::ranges::find_if(readings, [&](const ScrollReading& r) {
            return r.x != readings.front().x || r.y != readings.front().y;
        });
        return readings.size() >= SETTLE_FRAMES && moved == readings.end();
    });
    if (!settled) {
        ADD_FAILURE() << "the page did not settle within " << SHOW_TIMEOUT.count()
                      << " ms: over the last " << readings.size() << " frames it was scrolled "
                      << (readings.empty() ? std::string("nowhere")
                                           : testing::PrintToString(
                                                 std::pair(readings.back().x, readings.back().y)));
        return std::nullopt;
    }
    return readings.back();
}

void PlayedPage::expect_tab_moves_the_keyboard_on() {
    page_->press("Tab");
    if (engine() != Engine::webkit) {
        EXPECT_NE(page_->layout().focused, "screen") << "after Tab";
    }
    const std::vector<SeenKey> tab = page_->keys_seen();
    ASSERT_FALSE(tab.empty());
    EXPECT_EQ(tab.back().code, "Tab");
    EXPECT_FALSE(tab.back().prevented) << "Tab taken from the browser";
}

}  // namespace page_tests
