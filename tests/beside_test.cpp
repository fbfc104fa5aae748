// SPDX-License-Identifier: MIT
// Work beside the window: its result arrives on the asker's thread; a cancel is seen by the
// work and still brings the result; a dropped task, or one whose receiver went, brings nothing
// however late it ends; and nobody waits for work that never ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/beside.h"
#include "tests/run_until.h"

namespace {

/// Work that waits for the test to let it end, and says when it has begun.
struct Gate {
    std::atomic<bool> begun{false};
    std::atomic<bool> open{false};
    void Wait() const
    {
        while (!open.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

}  // namespace

TEST(BesideTest, TheResultAndWhatTheWorkPostsArriveInOrderOnTheAskersThread)
{
    QObject receiver;
    std::vector<std::string> heard;
    std::thread::id workThread;
    std::thread::id doneThread;
    beside::Task task = beside::Run(
        &receiver,
        [&workThread, &heard](const beside::Context& context) {
            workThread = std::this_thread::get_id();
            context.Post([&heard] { heard.push_back("halfway"); });
            return std::string("done");
        },
        [&](std::string result) {
            doneThread = std::this_thread::get_id();
            heard.push_back(result);
        });
    EXPECT_TRUE(task.Pending());
    ASSERT_TRUE(RunUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"halfway", "done"}));
    EXPECT_EQ(doneThread, std::this_thread::get_id());
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_FALSE(task.Pending());
}

TEST(BesideTest, ACancelIsSeenByTheWorkAndItsResultStillArrives)
{
    QObject receiver;
    auto gate = std::make_shared<Gate>();
    int result = 0;
    beside::Task task = beside::Run(
        &receiver,
        [gate](const beside::Context& context) {
            gate->begun = true;
            while (!context.Cancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 7;
        },
        [&result](int value) { result = value; });
    ASSERT_TRUE(RunUntil([&] { return gate->begun.load(); }));
    task.Cancel();
    ASSERT_TRUE(RunUntil([&] { return result == 7; }));
}

TEST(BesideTest, ADroppedTaskOrAGoneReceiverBringsNothingHoweverLateItEnds)
{
    int arrived = 0;
    auto dropped = std::make_shared<Gate>();
    auto orphaned = std::make_shared<Gate>();
    std::atomic<bool> sawCancel{false};
    const int before = beside::Running();
    {
        QObject receiver;
        beside::Task task = beside::Run(
            &receiver,
            [dropped, &sawCancel](const beside::Context& context) {
                dropped->Wait();
                sawCancel = context.Cancelled();
            },
            [&arrived] { ++arrived; });
        // Dropping never waits for the work, which is still held at its gate.
        const auto start = std::chrono::steady_clock::now();
        task.Drop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
        EXPECT_FALSE(task.Pending());
    }
    beside::Task kept;
    {
        QObject receiver;
        kept = beside::Run(
            &receiver,
            [orphaned](const beside::Context& context) {
                orphaned->Wait();
                context.Post([] { ADD_FAILURE() << "a post reached a receiver that went"; });
            },
            [&arrived] { ++arrived; });
    }  // the receiver goes while its work runs
    dropped->open = true;
    orphaned->open = true;
    ASSERT_TRUE(RunUntil([&] { return beside::Running() == before; }));
    RunUntil([] { return false; }, 200);  // what they posted has had its chance to arrive
    EXPECT_EQ(arrived, 0);
    EXPECT_TRUE(sawCancel.load());
}

// Last: once shut down, nothing more is posted in this process.
TEST(BesideTest, ShutDownWaitsOnlyAsLongAsItIsToldForWorkThatDoesNotEnd)
{
    QObject receiver;
    auto gate = std::make_shared<Gate>();
    beside::Task task = beside::Run(
        &receiver, [gate](const beside::Context&) { gate->Wait(); }, [] {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(beside::ShutDown(std::chrono::milliseconds(200)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(200));
    EXPECT_LT(took, std::chrono::seconds(2));
    gate->open = true;
    EXPECT_TRUE(beside::ShutDown(std::chrono::seconds(20)));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
