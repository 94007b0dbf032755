// The mark that keeps two loops off one download, and its race with a resume.

#include <gtest/gtest.h>

#include <thread>

#include "download/download_slot.h"

namespace launcher::download {
namespace {

DownloadContext context_with_status(DownloadStatus status) {
  DownloadContext c;
  c.download_status = std::make_shared<std::atomic<DownloadStatus>>(status);
  return c;
}

TEST(LoopMark, AResumeThatMeetsARunningLoopLetsItGoOn) {
  auto slot = make_download_slot();
  auto loops = loops_of(slot);
  DownloadContext c = context_with_status(DownloadStatus::Idle);
  ASSERT_TRUE(claim_loop(*loops, c, false));  // the loop of start_download
  c.set_status(DownloadStatus::Paused);       // a pause...
  EXPECT_FALSE(claim_loop(*loops, c, true));  // ...and a resume before the loop looked
  EXPECT_EQ(c.status(), DownloadStatus::Downloading);
  EXPECT_FALSE(end_loop_if_stopped(*loops, c));  // the loop sees Downloading and goes on
  EXPECT_TRUE(c.loop->running);
}

TEST(LoopMark, AResumeAfterTheLoopDecidedToStopStartsANewOne) {
  auto slot = make_download_slot();
  auto loops = loops_of(slot);
  DownloadContext c = context_with_status(DownloadStatus::Idle);
  ASSERT_TRUE(claim_loop(*loops, c, false));
  c.set_status(DownloadStatus::Paused);
  EXPECT_TRUE(end_loop_if_stopped(*loops, c));
  EXPECT_FALSE(c.loop->running);
  EXPECT_TRUE(claim_loop(*loops, c, true));
  EXPECT_TRUE(c.loop->running);
}

TEST(LoopMark, AResumeAsTheLoopCompletesLeavesTheDownloadCompleted) {
  auto slot = make_download_slot();
  auto loops = loops_of(slot);
  DownloadContext c = context_with_status(DownloadStatus::Downloading);
  ASSERT_TRUE(claim_loop(*loops, c, false));
  EXPECT_FALSE(claim_loop(*loops, c, true));  // a resume while the loop hashes the file
  end_loop_completed(*loops, c);              // the loop reports completion: nothing is left undone
  EXPECT_EQ(c.status(), DownloadStatus::Completed);
  EXPECT_FALSE(c.loop->running);
  EXPECT_TRUE(claim_loop(*loops, c, true));  // a later resume starts a loop of its own
}

TEST(LoopMark, StoppingRunningLoopsAbortsAndWaitsForThem) {
  auto slot = make_download_slot();
  auto loops = loops_of(slot);
  EXPECT_EQ(loops, loops_of(slot));
  DownloadContext c = context_with_status(DownloadStatus::Downloading);
  ASSERT_TRUE(claim_loop(*loops, c, false));
  std::thread loop([&] {
    while (!c.loop->abort) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(end_loop_if_stopped(*loops, c));
  });
  stop_running_loops(*loops);
  EXPECT_FALSE(c.loop->running);
  loop.join();
  stop_running_loops(*loops);  // none left: returns at once
}

}  // namespace
}  // namespace launcher::download
