// Shares a small batch of independent jobs between the calling thread and one
// helper thread. One helper only: the bot runs beside the user's own work, and
// two cores are the common case.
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
