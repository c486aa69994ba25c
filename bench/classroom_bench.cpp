// The classroom's chat panel and member list at class size, offscreen: a member answer of 1,000 rows
// into the model and its sorted view (row texts measured, as the window builds them), and one text
// appended to a chat view that already holds 1,000 messages.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QTextCursor>

#include <list>

#include "chattimeline.h"
#include "chatviewwriter.h"
#include "memberdelegate.h"
#include "memberlistitemmodel.h"
#include "memberrules.h"
#include "membersortproxymodel.h"
#include "mytextedit.h"

namespace {
// Ids run from 20000 up without repeats, and row 0 alone gets type_ 2. Each seventh nick is long,
// so a count of 1000 gives 143 of them (i = 0, 7, ... 994) and the measured texts vary in width.
std::list<nim_chatroom::ChatRoomMemberInfo> Answer(int count) {
    std::list<nim_chatroom::ChatRoomMemberInfo> members;
    for (int i = 0; i < count; ++i) {
        nim_chatroom::ChatRoomMemberInfo m;
        m.account_id_ = std::to_string(20000 + i);
        m.nick_ = "学生" + std::to_string(i) + (i % 7 == 0 ? "有一个很长很长很长很长的名字" : "");
        m.type_ = i == 0 ? 2 : 0;
        m.state_ = 1;
        m.avatar_ = "http://127.0.0.1:1/avatar/" + std::to_string(i) + ".png";
        members.push_back(m);
    }
    return members;
}
}  // namespace

static void BM_MemberAnswer1000(benchmark::State& state) {
    const auto answer = Answer(1000);
    const QPixmap avatar(":/OverallControl/Resources/OverallControl/touxiang.png");
    const QFont font = MemberRules::rowFont();
    // Model, proxy and view are declared in this order so that they are destroyed in reverse, each
    // user before what it reads from.
    MemberListItemModel model;
    MemberSortProxyModel proxy;
    proxy.setSourceModel(&model);
    QListView view;
    view.setModel(&proxy);
    // setItemDelegate takes no ownership; the view deletes the delegate as its parent.
    view.setItemDelegate(new MemberDelegate(&view));
    view.resize(270, 420);
    view.show();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied while the clock is stopped, so every pass fills an empty model.
        model.clear();
        state.ResumeTiming();
        QList<MemberItemInfo> rows;
        // Turning the answer into rows is inside the timed part, as is adding them.
        for (const auto& member : answer) rows << MemberRules::memberRow(member, "10001", true, avatar, font);
        model.addMembers(rows);
        benchmark::DoNotOptimize(proxy.rowCount());
    }
}
BENCHMARK(BM_MemberAnswer1000)->Unit(benchmark::kMillisecond);

static void BM_AppendTextToViewOf1000(benchmark::State& state) {
    MyTextEdit view;
    view.resize(250, 420);
    // Read-only stops the user's typing, not edits made through a QTextCursor on the document.
    view.setReadOnly(true);
    view.show();
    ChatTimeline lines(view.document());
    const auto append = [&](int64_t time, const QString& text) {
        ChatViewWriter::keepingPlace(&view, [&] {
            lines.add(time, [&](QTextCursor& at) {
                ChatViewWriter::writeText(at, "学生", text, "12:00:00", "#3da72e");
            });
        });
    };
    for (int i = 0; i < 1000; ++i) append(i, QString("第%1条消息 [大笑] <b>not bold</b>").arg(i));
    int64_t i = 0;
    for (auto _ : state) {
        // Times carry on from 1000 and are never reused, although the text is taken out again
        // after each pass.
        append(1000 + i, QString("又一条 %1 [大笑]").arg(i));
        ++i;
        state.PauseTiming();
        // Back to 1,000 messages, a header and a body each.
        QTextCursor cursor(view.document());
        cursor.movePosition(QTextCursor::End);
        // KeepAnchor leaves the anchor at the document's end, so the selection runs from there
        // back to the block start reached.
        cursor.movePosition(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor, 2);
        cursor.removeSelectedText();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppendTextToViewOf1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Must precede QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
