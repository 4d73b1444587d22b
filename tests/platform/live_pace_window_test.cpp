// The pace at which a shown window takes live polls: every poll without a pace or while hidden;
// with a pace, the first at once and only the newest of those inside the interval after it.
#include "platform/live_pace_ui.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace nimbrel {
namespace {

struct Shown {
    QWidget window;
    LivePace pace{&window};
    std::string shows;  // the polls shown, in order
    void poll(char which) {
        pace.show([this, which] { shows += which; });
    }
};

TEST(LivePace, WithoutAPaceOrHiddenEveryPollShowsAtOnce) {
    for (bool paced : {false, true}) {
        Shown s;
        if (paced)
            s.pace.setPerSecond(1);  // hidden: the pace does not hold
        else
            s.window.show();
        for (char c : std::string("abc"))
            s.poll(c);
        EXPECT_EQ(s.shows, "abc") << paced;
        EXPECT_FALSE(s.pace.holding());
    }
}

TEST(LivePace, AShownWindowShowsOnlyTheNewestPollOfAnInterval) {
    Shown s;
    s.window.show();
    s.pace.setPerSecond(1);
    s.poll('a');
    EXPECT_EQ(s.shows, "a") << "the first poll at once";
    s.poll('b');
    s.poll('c');
    EXPECT_EQ(s.shows, "a");
    EXPECT_TRUE(s.pace.holding());
    s.pace.flush();  // the interval's end, or polling stopped
    EXPECT_EQ(s.shows, "ac") << "the newest only, once";
    s.pace.flush();
    EXPECT_EQ(s.shows, "ac");
    s.poll('d');
    EXPECT_EQ(s.shows, "acd") << "after a flush the next poll shows at once";
}

TEST(LivePace, TakingThePaceAwayShowsWhatWasHeld) {
    Shown s;
    s.window.show();
    s.pace.setPerSecond(1);
    s.poll('a');
    s.poll('b');
    s.pace.setPerSecond(0);
    EXPECT_EQ(s.shows, "ab");
    s.poll('c');
    EXPECT_EQ(s.shows, "abc");
}

}  // namespace
}  // namespace nimbrel
