// Shares a small batch of independent jobs between the calling thread and one
// helper thread. One helper only: the bot runs beside the user's own work, and
// two cores are the common case.
//
// This is the program's one split of its work: OpenCV's own thread pool is
// switched off when the program loads (cv::setNumThreads(1), before main), so
// every OpenCV call runs on the thread that makes it. That pool spreads each
// call over every core of the machine, and on the small images of the
// searches it spent more waking and spinning its threads than they saved: a
// headless tenth of an hour took 34.7 s of the program's CPU with it and
// 25.6 s without, in the same real time.
#pragma once

#include <functional>

namespace core::parallel {

// Runs body(0) .. body(count - 1), each exactly once, and returns when all
// have ended. With `split` and at least two jobs, a helper thread (one for
// the process, kept between batches) takes jobs from the same counter as the
// calling thread; while another thread's batch holds it, the batch runs on
// the calling thread alone. A call made from inside a job
// runs its jobs on that thread alone: both cores are busy already, and nested
// helpers would only add switching. An exception thrown by a job reaches the
// caller once every job has ended.
void run(int count, bool split, const std::function<void(int)>& body);

}  // namespace core::parallel
