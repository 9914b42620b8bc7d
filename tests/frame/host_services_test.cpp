// Every host-service stub, generated from the same list as the stubs: it marks
// exactly its group as used and passes arguments and result through unchanged,
// to the host bound last.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>

#include "frame/bound_host.h"
#include "refhost/calendar.h"
#include "refhost/host.h"
#include "refhost/host_controls.h"

namespace {

// Distinct, recognisable argument values of each type; pointers are never
// followed by a stub, so any address will do.
template <typename T>
T sample(int index) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(0x10000 + 0x100 * index));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(-4321.0625 - index);
  } else {
    return static_cast<T>(0x7A5C0000 + index);
  }
}

template <typename T>
T answer() {
  if constexpr (std::is_floating_point_v<T>) {
    // A NaN with a payload: only an untouched value keeps these bits.
    return std::bit_cast<T>(std::uint64_t{0xFFF4D10000000ABCULL});
  } else {
    return static_cast<T>(0x0123456789ABCDEFLL);
  }
}

template <typename Service>
struct Recorder;

template <int Group, int Slot, typename Result, typename... Args>
struct Recorder<frame::Service<Group, Slot, Result(Args...)>> {
  static inline std::tuple<Args...> seen{};
  static inline int calls = 0;

  static Result routine(Args... args) {
    seen = std::tuple<Args...>(args...);
    ++calls;
    return answer<Result>();
  }

  template <std::size_t... I>
  static std::tuple<Args...> samples(std::index_sequence<I...>) {
    return std::tuple<Args...>(sample<Args>(static_cast<int>(I))...);
  }
  static std::tuple<Args...> samples() { return samples(std::index_sequence_for<Args...>{}); }
};

struct ServiceCase {
  const char* name;
  int group;
  int slot;
  // Installs the recorder in `host`, calls the stub, and checks what passed.
  void (*run)(refhost::Host& host);
};

template <typename Service>
void run_service(refhost::Host& host) {
  using R = Recorder<Service>;
  refhost::controls(host).set_service<Service>(&R::routine);
  R::calls = 0;
  const auto arguments = R::samples();
  const auto result = std::apply(frame::ServiceStub<Service>::call, arguments);
  EXPECT_EQ(R::calls, 1);
  EXPECT_TRUE(R::seen == arguments) << "arguments were changed on the way";
  const auto expected = answer<std::remove_cv_t<decltype(result)>>();
  EXPECT_EQ(std::memcmp(&result, &expected, sizeof result), 0) << "the result was changed on the way";
}

const ServiceCase SERVICE_CASES[] = {
#define FRAME_HOST_SERVICE(name, group, slot, ...) {#name, group, slot, &run_service<frame::name##_service>},
#include "frame/host_services.def"
#undef FRAME_HOST_SERVICE
};

TEST(HostServiceStubs, EachMarksOnlyItsGroupAndPassesEverythingThrough) {
  for (const ServiceCase& service : SERVICE_CASES) {
    SCOPED_TRACE(service.name);
    refhost::Host host;
    refhost::controls(host).set_used_flags(0x77);  // whatever the host had there
    frame::bind_host(host.record());
    service.run(host);
    for (int group = 0; group < 256; ++group) {
      EXPECT_EQ(refhost::controls(host).used_flag(group), group == service.group ? 1 : 0x77) << "group " << group;
    }
    // Calling again leaves the byte at 1.
    service.run(host);
    EXPECT_EQ(refhost::controls(host).used_flag(service.group), 1);
    // A byte the host cleared, or gave another value, is set again.
    for (const unsigned char value : {0x00, 0xFF}) {
      refhost::controls(host).set_used_flag(service.group, value);
      service.run(host);
      EXPECT_EQ(refhost::controls(host).used_flag(service.group), 1);
    }
  }
}

TEST(HostServiceStubs, TheReferenceHostOffersEveryServiceOfTheList) {
  // The host fills its tables from the same list as the stubs: each service
  // has a routine at its group and slot, reached as a module reaches it.
  refhost::Host host;
  const frame::HostRecord* record = host.record();
  for (const ServiceCase& service : SERVICE_CASES) {
    SCOPED_TRACE(service.name);
    ASSERT_NE(record->service_vector[service.group], nullptr);
    EXPECT_NE(record->service_vector[service.group][service.slot], nullptr);
  }
  EXPECT_EQ(refhost::controls(host).service<frame::host_load_date_service>(), &refhost::load_date_service);
  EXPECT_EQ(refhost::controls(host).service<frame::host_date_parts_service>(), &refhost::date_parts_service);
  EXPECT_EQ(refhost::controls(host).service<frame::host_uppercase_service>(), &refhost::uppercase_service);
}

TEST(HostServiceStubs, RebindingSwitchesEveryStubToTheNewRecord) {
  for (const ServiceCase& service : SERVICE_CASES) {
    SCOPED_TRACE(service.name);
    refhost::Host first;
    refhost::Host second;
    refhost::controls(first).set_used_flags(0);
    refhost::controls(second).set_used_flags(0);
    frame::bind_host(first.record());
    frame::bind_host(second.record());
    service.run(second);
    EXPECT_EQ(refhost::controls(first).used_flag(service.group), 0);
    EXPECT_EQ(refhost::controls(second).used_flag(service.group), 1);
  }
}

TEST(HostServiceStubs, MathErrorHookHandsItsRecordToTheHost) {
  refhost::Host host;
  frame::bind_host(host.record());
  refhost::controls(host).watch();
  frame::MathErrorRecord record{3, "log", -1.0, 0.0, -0.0};
  {
    const refhost::Host::Activation active(host);
    frame::host_math_error(&record);
  }
  const auto errors = refhost::controls(host).math_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].type, 3);
  EXPECT_STREQ(errors[0].name, "log");
  EXPECT_EQ(errors[0].arg1, -1.0);
  EXPECT_EQ(refhost::controls(host).used_flag(frame::host_math_error_service::group), 1);
}

TEST(HostServiceStubs, ReportErrorReachesTheActiveHost) {
  refhost::Host host;
  frame::bind_host(host.record());
  refhost::controls(host).watch();
  {
    const refhost::Host::Activation active(host);
    frame::host_report_error(1016, 0);
  }
  const auto reports = refhost::controls(host).error_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, 1016);
  EXPECT_EQ(reports[0].detail, 0);
}

}  // namespace
