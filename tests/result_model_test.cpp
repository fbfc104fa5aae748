// SPDX-License-Identifier: MIT
// The result list's model on its own: Qt Core only, no window.
#include <gtest/gtest.h>

#include <QPersistentModelIndex>

#include "search/result_model.h"

namespace {

ResultModel MakeModel(bool german = false)
{
    CellWords words;
    words.seconds = german ? "Sekunden" : "seconds";
    words.german = german;
    return ResultModel(
        words, {QStringLiteral("Title"), QStringLiteral("Type"), QStringLiteral("Duration"),
                QStringLiteral("Rating"), QStringLiteral("Date added"), QStringLiteral("ID")});
}

VideoRecord Video(const std::string& id, const std::string& title, const std::string& type = {},
                  const std::string& length = "10")
{
    return {id,  title, length, "4.5", "1167609600", "http://x/" + id, "http://x/" + id + ".jpg",
            type};
}

std::vector<std::string> Column(const ResultModel& model, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts.push_back(
            model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString());
    }
    return texts;
}

}  // namespace

TEST(ResultModelTest, CellsSpeakTheInterfaceLanguageAndInventNothing)
{
    struct Case {
        VideoRecord record;
        bool german;
        std::vector<std::string> cells;
    };
    VideoRecord guessed{"g", "G", "", "", "1796083200", "https://y/g", "", "YouTube"};
    guessed.dateApproximate = true;
    const Case cases[] = {
        {Video("a", "Line one\nline two"),
         false,
         {"Line one", "Flash-Video", "10 seconds", "4.5", "01/01/2007", "a"}},
        {Video("a", "T"), true, {"T", "Flash-Video", "10 Sekunden", "4,5", "01.01.2007", "a"}},
        // A source that does not know the length or the date leaves the cells empty.
        {{"p", "P", "", "", "", "http://x/p", "", "PeerTube"},
         false,
         {"P", "PeerTube", "", "", "", "p"}},
        // A date guessed from "3 weeks ago" is said to be near, not exact.
        {guessed, false, {"G", "YouTube", "", "", "\u2248 12/01/2026", "g"}},
        {guessed, true, {"G", "YouTube", "", "", "\u2248 01.12.2026", "g"}},
    };
    for (const Case& c : cases) {
        ResultModel model = MakeModel(c.german);
        ASSERT_EQ(model.AddRecords({c.record}), 1u);
        for (int column = 0; column < column::Count; ++column) {
            EXPECT_EQ(model.data(model.index(0, column), Qt::DisplayRole).toString().toStdString(),
                      c.cells[static_cast<std::size_t>(column)])
                << c.record.id << " column " << column;
        }
        EXPECT_EQ(model.data(model.index(0, column::DateAdded), Qt::ToolTipRole).isValid(),
                  c.record.dateApproximate);
    }
}

// The view is told of exactly the rows that came, at the end; a video already listed adds no
// row, and one twice in a reply gets two.
TEST(ResultModelTest, NewRowsAreAnnouncedAtTheEnd)
{
    ResultModel model = MakeModel();
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         inserted.emplace_back(first, last);
                         EXPECT_EQ(model.rowCount(), last + 1);
                     });
    EXPECT_EQ(model.AddRecords({Video("a", "A"), Video("b", "B")}), 2u);
    EXPECT_EQ(model.AddRecords({Video("b", "B"), Video("c", "C"), Video("c", "C")}), 2u);
    EXPECT_EQ(model.AddRecords({Video("a", "A")}), 0u);
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}}));
    EXPECT_EQ(Column(model, column::Id), (std::vector<std::string>{"a", "b", "c", "c"}));
    EXPECT_EQ(model.Records().Size(), 6u);

    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.Records().Empty());
    EXPECT_EQ(model.AddRecords({Video("a", "A")}), 1u) << "cleared ids are new again";
}

// Each row knows the back-end it came from, however many searches of other sources follow.
TEST(ResultModelTest, EveryRowKeepsItsOwnSource)
{
    RecordStore store;
    for (int i = 0; i < 40; ++i) {
        VideoRecord record = Video(std::to_string(i), "T");
        record.source = i % 3 == 0 ? "api2" : "peertube:https://tube" + std::to_string(i) + ".org";
        store.Append(record);
    }
    const std::string_view first = store.At(1).source;  // held while more sources came
    EXPECT_EQ(first, "peertube:https://tube1.org");
    EXPECT_EQ(store.At(0).source, "api2");
    EXPECT_EQ(store.At(39).source, "api2");
    EXPECT_EQ(store.At(38).source, "peertube:https://tube38.org");
    EXPECT_EQ(ViewOf(Video("x", "X")).source, "");
}

// Rows of several sources mix: the Type column orders them by source. A selected row follows
// its video through a sort, and a click on an empty list changes nothing.
TEST(ResultModelTest, SortingOrdersBySourceAndTheSelectionFollows)
{
    ResultModel model = MakeModel();
    EXPECT_FALSE(model.SortBy(column::Type));
    EXPECT_EQ(model.Sorting().LastColumn(), -1);
    model.AddRecords({Video("y1", "Y", "YouTube"), Video("a1", "A"), Video("p1", "P", "PeerTube"),
                      Video("a2", "B"), Video("y2", "Z", "YouTube")});
    const QPersistentModelIndex selected(model.index(2, 0));  // p1
    ASSERT_TRUE(model.SortBy(column::Type));
    EXPECT_EQ(Column(model, column::Id), (std::vector<std::string>{"a1", "a2", "p1", "y1", "y2"}));
    EXPECT_EQ(
        Column(model, column::Type),
        (std::vector<std::string>{"Flash-Video", "Flash-Video", "PeerTube", "YouTube", "YouTube"}));
    ASSERT_TRUE(model.SortBy(column::Type));  // the same column again: the other way
    EXPECT_EQ(Column(model, column::Id), (std::vector<std::string>{"y1", "y2", "p1", "a1", "a2"}));
    EXPECT_EQ(model.Sorting().LastAscending(), false);
    EXPECT_EQ(model.CellText(selected.row(), column::Id), "p1");

    model.SortBy(column::Title);
    EXPECT_EQ(Column(model, column::Title), (std::vector<std::string>{"A", "B", "P", "Y", "Z"}));
    EXPECT_EQ(model.CellText(selected.row(), column::Id), "p1");
    EXPECT_EQ(std::string(model.Record(selected.row()).url), "http://x/p1");

    // An approximate date sorts by its date, among the exact ones.
    ResultModel dated = MakeModel();
    VideoRecord later = Video("late", "L");
    later.uploadTime = "1796083200";
    later.dateApproximate = true;
    VideoRecord earlier = Video("early", "E");
    earlier.uploadTime = "1700000000";
    dated.AddRecords({later, Video("first", "F"), earlier});
    ASSERT_TRUE(dated.SortBy(column::DateAdded));
    EXPECT_EQ(Column(dated, column::Id), (std::vector<std::string>{"first", "early", "late"}));
}
