#include "Tunk/session/Timers.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tunk::session {
namespace {

namespace asio = boost::asio;

class AsioTimers final : public Timers {
 public:
  AsioTimers() : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
  ~AsioTimers() override {
    work_.reset();
    context_.stop();
    // The last owner may let go from inside an action, on the thread itself.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  AsioTimers(const AsioTimers&) = delete;
  AsioTimers& operator=(const AsioTimers&) = delete;

  TimePoint now() const override { return Clock::now(); }

  void after(Duration delay, std::function<void()> action) override {
    auto timer = std::make_shared<asio::steady_timer>(context_, delay);
    timer->async_wait([timer, action = std::move(action)](const boost::system::error_code&) { action(); });
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

bool Timers::sleep(Duration delay, std::stop_token stop) {
  struct Alarm {
    std::mutex mutex;
    std::condition_variable_any rang;
    bool done = false;
  };
  auto alarm = std::make_shared<Alarm>();
  after(delay, [alarm] {
    std::lock_guard lock(alarm->mutex);
    alarm->done = true;
    alarm->rang.notify_all();
  });
  std::unique_lock lock(alarm->mutex);
  return alarm->rang.wait(lock, stop, [&] { return alarm->done; });
}

std::shared_ptr<Timers> Timers::steady() { return std::make_shared<AsioTimers>(); }

}  // namespace tunk::session
