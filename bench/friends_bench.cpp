// The main window's friend work as the user waits on it, offscreen and without services: a card answer
// of 150 friends turned into rows, one keystroke of the search box over 1,000 friends and 100 classes,
// and the chat window's history pane filled with 100 messages holding emoticons.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <list>
#include <memory>
#include <string>

#include "chatform.h"
#include "classiteminfo.h"
#include "log.h"
#include "mainform.h"
#include "systeminformation.h"
#include "userself.h"

namespace {
MainForm* g_form = nullptr;

std::list<nim::UserNameCard> Cards(int from, int n) {
    std::list<nim::UserNameCard> cards;
    for (int i = 0; i < n; ++i) {
        nim::UserNameCard card(std::to_string(20000 + from + i));
        card.SetName("同学" + std::to_string(from + i));
        card.SetSignature("好好学习，天天向上");
        cards.push_back(card);
    }
    return cards;
}

void DropFriendRows() {
    std::list<std::string> none;
    g_form->slot_IMGetFriendListCallBack(nim::kNIMResSuccess, none);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
// 1,000 friends and 100 classes to search.
void LoadFriendsAndClasses() {
    DropFriendRows();
    for (int i = 0; i < 1000; i += 150)
        g_form->slot_IMGetUserNameCardCallBack(Cards(i, std::min(150, 1000 - i)));
    QList<zq_mainform::ClassItemInfo> classes;
    for (int i = 0; i < 100; ++i) {
        zq_mainform::ClassItemInfo info;
        info.ClassID = 500 + i;
        info.CourseName = QString("课程%1").arg(i);
        classes << info;
    }
    g_form->slot_OnRequestMyClassList(0, classes);
}
}  // namespace

static void BM_CardAnswerIntoRows(benchmark::State& state) {
    const std::list<nim::UserNameCard> cards = Cards(0, 150);
    for (auto _ : state) {
        state.PauseTiming();
        DropFriendRows();
        state.ResumeTiming();
        g_form->slot_IMGetUserNameCardCallBack(cards);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = double(g_form->friendRowList().size());
}
BENCHMARK(BM_CardAnswerIntoRows)->Unit(benchmark::kMillisecond);

static void BM_SearchKeystroke(benchmark::State& state) {
    LoadFriendsAndClasses();
    auto* box = g_form->findChild<QLineEdit*>("lineEdit_search");
    // "同学1" matches 111 friends, "5" friends and classes alike.
    const QStringList keys{"同学1", "5"};
    int64_t i = 0;
    for (auto _ : state) {
        box->setText(keys[int(i++ % keys.size())]);
        QCoreApplication::processEvents();
    }
    state.counters["friends"] = double(g_form->searchFriendCount());
    state.counters["classes"] = double(g_form->searchClassCount());
    box->clear();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Typing a name and starting again: each keystroke narrows the result ("同" 1,000 friends, "同学12" 11).
// The rows are made by the first broad keystroke, before the timing, and refilled after.
static void BM_SearchTyping(benchmark::State& state) {
    LoadFriendsAndClasses();
    auto* box = g_form->findChild<QLineEdit*>("lineEdit_search");
    const QStringList keys{"同", "同学", "同学1", "同学12"};
    box->setText(keys[0]);
    QCoreApplication::processEvents();
    int64_t i = 0;
    for (auto _ : state) {
        box->setText(keys[int(i++ % keys.size())]);
        QCoreApplication::processEvents();
    }
    box->clear();
}
BENCHMARK(BM_SearchTyping)->Unit(benchmark::kMillisecond);

// One keystroke of that typing on its own, from the text before it (the first starts again after the
// last): "同" 1,000 friends after "同学12" 11, "同学" 1,000 after 1,000, "同学1" 111, "同学12" 11.
static void BM_SearchTypingStep(benchmark::State& state) {
    LoadFriendsAndClasses();
    auto* box = g_form->findChild<QLineEdit*>("lineEdit_search");
    const QStringList keys{"同", "同学", "同学1", "同学12"};
    const int step = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        box->setText(keys[(step + keys.size() - 1) % keys.size()]);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        box->setText(keys[step]);
        QCoreApplication::processEvents();
    }
    state.counters["friends"] = double(g_form->searchFriendCount());
    state.counters["rowsInView"] = double(g_form->searchFriendRowList().size());
    box->clear();
}
BENCHMARK(BM_SearchTypingStep)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

static void BM_HistoryPane100(benchmark::State& state) {
    UserInfo contact;
    contact.accid = "20001";
    contact.nick = "同学1";
    ChatForm form(contact);
    nim::QueryMsglogResult result;
    for (int i = 0; i < 100; ++i) {
        nim::IMMessage msg;
        msg.sender_accid_ = i % 2 ? "20001" : "10002";
        msg.content_ = "第" + std::to_string(i) + "条 [大笑] 今天的作业 [OK] 做完了吗？";
        msg.timetag_ = 1700000000000 + i * 1000;
        result.msglogs_.push_back(msg);
    }
    for (auto _ : state) {
        state.PauseTiming();
        form.slot_closeHistory();
        state.ResumeTiming();
        form.slot_GetMsgLogByP2PCallBack("20001", result, true);
    }
}
BENCHMARK(BM_HistoryPane100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    LogInit(0, 0, nullptr, nullptr);
    UserSelf::Instance()->nick = "小明";
    UserSelf::Instance()->userIdText = "10002";
    SystemInformation::Instance()->IsExit = false;
    g_form = new MainForm(nullptr, "1.0.1");
    // Shown, as the user has it: rows are polished and laid out as they come.
    g_form->show();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    delete g_form;
    UserSelf::Shutdown();
    return 0;
}
