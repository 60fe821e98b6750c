#include "router/async.h"

#include <exception>
#include <source_location>

#include "diagnostics/fault.h"
#include "platform/runtime/runtime.h"
#include "router/handlers.h"

namespace quorvane_lib::router {

namespace runtime = platform::runtime;
namespace shell = platform::shell;

namespace {

// Settles a request that its task never answered (the task was dropped by a
// shutdown, or failed outside its body).
class SettleGuard {
 public:
  explicit SettleGuard(std::shared_ptr<shell::Responder> responder) : responder_(std::move(responder)) {}
  SettleGuard(SettleGuard&&) noexcept = default;
  SettleGuard(const SettleGuard&) = delete;
  ~SettleGuard() {
    if (responder_ && !responder_->settled()) settle(*responder_, CommandError::shell(runtime::kTaskCancelled));
  }
  shell::Responder& responder() { return *responder_; }

 private:
  std::shared_ptr<shell::Responder> responder_;
};

runtime::Task<Answer> run_body(std::shared_ptr<Call> call, Handler run, std::shared_ptr<runtime::Runtime> rt) {
  if (run.task) {
    auto task = run.task(call);
    co_return co_await std::move(task);
  }
  if (run.body) {
    // The body runs as one blocking task; the call is shared so that the
    // job never outlives what it reads.
    // Built in its own statement: g++ 12 mis-destroys a capturing lambda
    // written inside a co_await expression.
    auto job = rt->spawn_blocking([call, body = run.body] { return body(*call); });
    auto joined = co_await job;
    if (!joined) co_return Answer(std::move(joined).error());
    co_return std::move(joined).value();
  }
  co_return CommandError::shell(std::string(kNoHandler));
}

// Parameters, not locals: a frame destroyed before its first step still runs
// their destructors (the reservation goes back, the request is answered).
runtime::Task<void> command_task(std::shared_ptr<Call> call, SettleGuard guard,
                                 std::optional<shutdown::AdmissionReservation> reservation,
                                 Binding handler, std::shared_ptr<runtime::Runtime> rt) {
  std::optional<shutdown::ShutdownAdmission> admission;
  if (call->spec().mode == Mode::Async) {
    auto state = call->app()->states.get<shutdown::Shutdown>();
    if (state && reservation) admission = shutdown::take_reserved_admission(state, *reservation);
    if (!admission) {
      settle(guard.responder(), Refusal{std::string(shutdown::kNoReservationRefusal)});
      co_return;
    }
  }
  Answer answer;
  try {
    auto body = run_body(call, handler.run, rt);
    answer = co_await std::move(body);
  } catch (const std::exception& e) {
    report_command_panic(call->name(), e.what());
    answer = CommandError::shell(runtime::kTaskPanickedPrefix + std::string(e.what()));
  } catch (...) {
    report_command_panic(call->name(), "unknown exception");
    answer = CommandError::shell(std::string(runtime::kTaskPanickedPrefix) + "unknown exception");
  }
  if (handler.release_admission_before_answer) admission.reset();
  settle(guard.responder(), std::move(answer));
  // The admission is released here, after the answer went out.
}

}  // namespace

void report_command_panic(std::string_view command, std::string_view what) {
  std::string message = "command ";
  message.append(command).append(" panicked: ").append(what);
  diagnostics::log_panic(message, std::source_location::current());
}

void start_command_task(Call call, std::shared_ptr<shell::Responder> responder,
                        std::optional<shutdown::AdmissionReservation> reservation, Binding handler) {
  auto rt = call.app()->states.get<runtime::Runtime>();
  SettleGuard guard(std::move(responder));
  if (!rt) return;  // no runtime: the guard answers and the reservation goes back
  auto shared = std::make_shared<Call>(std::move(call));
  rt->spawn_detached(command_task(shared, std::move(guard), std::move(reservation), handler, rt));
}

}  // namespace quorvane_lib::router
