// pelo._pelo: the package's native part. It binds every function of the host
// layer's table from the package's module directory, once for the life of the
// process, and hands whole numpy arrays to the element loop with the GIL
// released. The argument handling (dates, units, basis texts, broadcasting,
// masks, errors) is done in Python before this is called; what arrives here is
// checked again, and every C++ failure leaves as a Python exception. While the
// loop runs, the calling thread, if it is the main thread, looks for a pending
// signal (Ctrl-C) now and then, and stops the loop to let the signal's
// exception propagate.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "array_loop.h"
#include "datetime64.h"
#include "frame/argument_block.h"
#include "refhost/date_text.h"
#include "refhost/explain.h"
#include "refhost/functions.h"
#include "refhost/limits.h"

namespace py = pybind11;

namespace {

// What this process bound: each function holds the process's binding of its file.
std::mutex bind_mutex;
std::optional<refhost::BoundFunctions> bound;

const refhost::BoundFunctions& bound_functions() {
  if (!bound) throw std::logic_error("the modules are not bound: import pelo binds them");
  return *bound;
}

void bind(const std::string& directory) {
  const std::lock_guard lock(bind_mutex);
  if (bound) return;
  try {
    bound.emplace(directory);
  } catch (const refhost::ModuleError& error) {
    throw py::import_error(error.what());
  }
}

py::dict module_info() {
  py::dict info;
  for (const refhost::BoundFunction& function : bound_functions().all()) {
    const refhost::FunctionInfo& described = function.file().function();
    info[py::str(described.name)] =
        py::make_tuple(function.file().path().string(), described.min_arguments, described.max_arguments);
  }
  return info;
}

// The row of the table of the function of this name.
const refhost::FunctionRow& function_row(const std::string& function) {
  const refhost::FunctionRow* row = refhost::find_function(function);
  if (row == nullptr) throw py::value_error("no function " + function);
  return *row;
}

// The host layer's words for a call of `function` with `count` arguments that
// it does not take; None for a call it takes.
std::optional<std::string> argument_count_fault(const std::string& function, std::size_t count) {
  return refhost::argument_count_fault(function_row(function), count);
}

std::vector<std::ptrdiff_t> shape_of(const py::array& array) {
  return std::vector<std::ptrdiff_t>(array.shape(), array.shape() + array.ndim());
}

// An operand as the loop sees it, after checking its element type.
template <typename Element>
pelo::Operand operand(const py::array& array, const char* name) {
  if (!py::isinstance<py::array_t<Element>>(array) || array.itemsize() != sizeof(Element)) {
    throw py::type_error(std::string(name) + ": the array does not hold elements of the expected type");
  }
  pelo::Operand result;
  result.data = static_cast<const unsigned char*>(array.data());
  result.strides.assign(array.strides(), array.strides() + array.ndim());
  return result;
}

pelo::DateOperand date_operand(const py::array& array, int unit, const char* name) {
  pelo::DateOperand result;
  if (pelo::find_date_unit(unit) == nullptr) {
    throw py::value_error(std::string(name) + ": unknown date unit " + std::to_string(unit));
  }
  result.unit = static_cast<pelo::DateUnit>(unit);
  switch (result.unit) {
    case pelo::DateUnit::day_number:
      static_cast<pelo::Operand&>(result) = operand<double>(array, name);
      break;
    case pelo::DateUnit::float32_day_number:
      static_cast<pelo::Operand&>(result) = operand<float>(array, name);
      break;
    default:  // datetime64 ticks and int64 day numbers
      static_cast<pelo::Operand&>(result) = operand<std::int64_t>(array, name);
  }
  return result;
}

// Asked by the loop on the calling thread while it runs without the GIL: takes
// the GIL for a moment and runs the handlers of the signals received since
// (Python runs them on the main thread only). True when one raised, as the
// handler of SIGINT raises KeyboardInterrupt; the exception stays set in this
// thread's state, for evaluate to raise once the loop has stopped.
bool signal_raised(void*) {
  const py::gil_scoped_acquire locked;
  return PyErr_CheckSignals() != 0;
}

bool on_main_thread() {
  const py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// Evaluates YRDIF or DATDIF over arrays of one shape (broadcast views). With no
// texts the call has two arguments, which YRDIF takes and DATDIF does not (a
// TypeError in the host layer's words). Returns the results, in `out` when
// given (of any strides whose elements do not overlap), else in a new
// C-ordered array, and, when asked, the statuses in a new one. A signal whose handler raises
// (Ctrl-C) stops the loop: the exception propagates, and `out` holds the
// results written until then. The elements go through the host layer's column
// evaluation, or with through_modules through the module's entry point (the
// same bits).
py::tuple evaluate(const std::string& function, const py::array& date1, int unit1, const py::array& date2, int unit2,
                   const py::array& codes, const py::list& texts, long threads, bool want_status, const py::object& out,
                   bool through_modules) {
  const refhost::BoundFunction& bound_function = bound_functions()[function_row(function)];
  if (auto fault = refhost::argument_count_fault(bound_function.row(), texts.empty() ? 2 : 3)) {
    throw py::type_error(*fault);
  }
  if (threads < 1 || threads > static_cast<long>(refhost::MAX_THREADS)) {
    throw py::value_error("threads: from 1 to " + std::to_string(refhost::MAX_THREADS) + ", not " +
                          std::to_string(threads));
  }
  pelo::Evaluation evaluation;
  evaluation.function = &bound_function;
  evaluation.through_modules = through_modules;
  evaluation.shape = shape_of(date1);
  if (shape_of(date2) != evaluation.shape || shape_of(codes) != evaluation.shape) {
    throw py::value_error("the operands do not have one shape");
  }
  evaluation.date1 = date_operand(date1, unit1, "date1");
  evaluation.date2 = date_operand(date2, unit2, "date2");
  // The texts are bytes objects held by the list for the whole call.
  std::vector<std::string_view> views;
  for (const py::handle text : texts) {
    if (!py::isinstance<py::bytes>(text)) throw py::type_error("basis: a text is not bytes");
    char* data = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(text.ptr(), &data, &length) != 0) throw py::error_already_set();
    views.emplace_back(data, static_cast<std::size_t>(length));
  }
  evaluation.texts = std::move(views);
  if (!evaluation.texts.empty()) evaluation.basis_codes = operand<std::int64_t>(codes, "basis");

  // The results go into `out` when given: a writeable float64 array of the
  // shape, walked through its own strides.
  py::array_t<double> results;
  if (out.is_none()) {
    results = py::array_t<double>(evaluation.shape);
  } else {
    if (!py::isinstance<py::array_t<double>>(out)) throw py::type_error("out: expected a float64 array");
    results = py::reinterpret_borrow<py::array_t<double>>(out);
    if (shape_of(results) != evaluation.shape) throw py::value_error("out: its shape is not that of the result");
    if (!results.writeable()) throw py::value_error("out: is read-only");
    evaluation.result_strides.assign(results.strides(), results.strides() + results.ndim());
    if (!pelo::distinct_elements(evaluation.shape, evaluation.result_strides, sizeof(double))) {
      throw py::value_error("out: some of its elements overlap");
    }
  }
  py::object statuses = py::none();
  evaluation.results = results.mutable_data();
  if (want_status) {
    py::array_t<std::int32_t> status_array(evaluation.shape);
    evaluation.statuses = status_array.mutable_data();
    statuses = std::move(status_array);
  }
  pelo::Interruption interruption;
  if (on_main_thread()) interruption.requested = &signal_raised;
  pelo::Outcome outcome;
  {
    const py::gil_scoped_release unlocked;
    outcome = pelo::evaluate(evaluation, static_cast<unsigned>(threads), pelo::MIN_PER_THREAD, interruption);
  }
  if (outcome == pelo::Outcome::interrupted) {
    if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
  return py::make_tuple(std::move(results), statuses);
}

// The distinct texts of a one-dimensional contiguous array of numpy's
// fixed-width texts (dtype S or U), found by hashing their bytes: equal texts
// have equal bytes, padding included. Returns an int64 code per element, the
// texts numbered in the order they first occur, and the index of each text's
// first element.
py::tuple factorize_texts(const py::array& texts) {
  if (texts.ndim() != 1 || (texts.dtype().kind() != 'S' && texts.dtype().kind() != 'U') ||
      (texts.flags() & py::array::c_style) == 0) {
    throw py::value_error("texts: expected a one-dimensional contiguous array of S or U texts");
  }
  const auto width = static_cast<std::size_t>(texts.itemsize());
  const auto count = static_cast<std::size_t>(texts.shape(0));
  const char* const data = static_cast<const char*>(texts.data());
  py::array_t<std::int64_t> codes(static_cast<py::ssize_t>(count));
  std::int64_t* const out = codes.mutable_data();
  std::vector<std::int64_t> firsts;
  {
    const py::gil_scoped_release unlocked;
    std::unordered_map<std::string_view, std::int64_t> seen;
    // Neighbours are often equal: the last text is compared before the table is asked.
    std::string_view last;
    std::int64_t last_code = -1;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view text(data + i * width, width);
      if (last_code < 0 || text != last) {
        const auto [at, added] = seen.try_emplace(text, static_cast<std::int64_t>(firsts.size()));
        if (added) firsts.push_back(static_cast<std::int64_t>(i));
        last = text;
        last_code = at->second;
      }
      out[i] = last_code;
    }
  }
  return py::make_tuple(std::move(codes),
                        py::array_t<std::int64_t>(static_cast<py::ssize_t>(firsts.size()), firsts.data()));
}

// The host date values of a one-dimensional int64 array of datetime64 ticks.
py::array_t<double> day_numbers(const py::array& ticks, int unit) {
  if (ticks.ndim() != 1) throw py::value_error("day numbers: expected a one-dimensional array");
  const pelo::DateOperand source = date_operand(ticks, unit, "dates");
  if (source.unit == pelo::DateUnit::day_number) throw py::value_error("day numbers: expected datetime64 ticks");
  py::array_t<double> result(ticks.shape(0));
  double* out = result.mutable_data();
  {
    const py::gil_scoped_release unlocked;
    pelo::convert_date_values(source.data, source.strides[0], static_cast<std::size_t>(ticks.shape(0)), source.unit,
                              out);
  }
  return result;
}

// Appends the code point `c` to `text` in UTF-8 (a surrogate too, as Python's
// "surrogatepass" writes it: no date holds one, and the reader refuses it).
void append_utf8(std::string& text, std::uint32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The date values of date texts, a one-dimensional numpy array of bytes ('S')
// or of str ('U', read as UTF-8) of any width, each text without the zeros
// numpy pads it with, read by the host layer's one reader; an empty text is
// the missing value. Returns (values, -1, "") when every text is read, else
// (values, the position of the first text the reader refuses, the reader's
// words of why: "is not a date of the calendar: February 2019 has 28 days").
py::tuple date_text_values(const py::array& texts) {
  const char kind = texts.dtype().kind();
  if (texts.ndim() != 1 || (kind != 'S' && kind != 'U')) {
    throw py::type_error("date texts: expected a one-dimensional array of bytes or str");
  }
  const auto count = static_cast<std::size_t>(texts.shape(0));
  const auto width = static_cast<std::size_t>(texts.itemsize());
  const auto stride = texts.strides(0);
  const auto* base = static_cast<const char*>(texts.data());
  py::array_t<double> values(static_cast<py::ssize_t>(count));
  double* out = values.mutable_data();
  std::ptrdiff_t refused = -1;
  refhost::DateTextFault fault;
  {
    const py::gil_scoped_release unlocked;
    std::string utf8;
    for (std::size_t i = 0; i < count; ++i) {
      const char* element = base + static_cast<std::ptrdiff_t>(i) * stride;
      std::string_view text;
      if (kind == 'S') {
        std::size_t length = width;
        while (length > 0 && element[length - 1] == '\0') --length;
        text = std::string_view(element, length);
      } else {
        std::size_t length = width / 4;
        std::uint32_t c = 0;
        while (length > 0 && (std::memcpy(&c, element + (length - 1) * 4, 4), c == 0)) --length;
        utf8.clear();
        for (std::size_t k = 0; k < length; ++k) {
          std::memcpy(&c, element + k * 4, 4);
          append_utf8(utf8, c);
        }
        text = utf8;
      }
      if (text.empty()) {
        out[i] = std::bit_cast<double>(frame::MISSING_VALUE_BITS);
        continue;
      }
      const auto value = refhost::date_text_value(text, &fault);
      if (!value) {
        refused = static_cast<std::ptrdiff_t>(i);
        break;
      }
      out[i] = *value;
    }
  }
  return py::make_tuple(std::move(values), refused, refused < 0 ? std::string() : fault.reason());
}

// The host layer's working of one call: its JSON document, its text and its
// picture. A function it does not know is a ValueError; a count of arguments
// the function does not take a TypeError, in the host layer's words.
py::tuple explain(const std::string& function, double date1, double date2, const std::optional<py::bytes>& basis) {
  std::optional<std::string> text;
  if (basis) text = std::string(*basis);
  refhost::Explanation explanation;
  try {
    explanation = refhost::explain_call(bound_functions(), function, date1, date2, text);
  } catch (const refhost::ExplainError& error) {
    if (error.kind() == refhost::ExplainError::Kind::argument_count) throw py::type_error(error.what());
    throw py::value_error(error.what());
  }
  return py::make_tuple(refhost::explanation_json(explanation), refhost::explanation_text(explanation),
                        refhost::explanation_svg(explanation));
}

}  // namespace

PYBIND11_MODULE(_pelo, m) {
  m.doc() = "The native part of pelo: the bound modules and the element loop";
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const pelo::EvaluationError& error) {
      PyErr_SetString(PyExc_ValueError, error.what());
    } catch (const refhost::ModuleError& error) {
      PyErr_SetString(PyExc_ImportError, error.what());
    }
  });

  // The datetime64 units by numpy's names: their codes, and for a day and the
  // units finer than it their ticks in a day (as Python ints: the finest pass 2^64).
  py::dict units;
  py::dict ticks_per_day;
  for (const pelo::DateUnitRow& row : pelo::date_units()) {
    if (row.name == nullptr) continue;
    units[row.name] = static_cast<int>(row.unit);
    if (row.ticks_per_day != 0) {
      const py::int_ high(static_cast<std::uint64_t>(row.ticks_per_day >> 64));
      const py::int_ low(static_cast<std::uint64_t>(row.ticks_per_day));
      ticks_per_day[row.name] = high.attr("__lshift__")(64).attr("__or__")(low);
    }
  }
  m.attr("DATE_UNITS") = units;
  m.attr("TICKS_PER_DAY") = ticks_per_day;
  m.attr("DAY_NUMBER") = static_cast<int>(pelo::DateUnit::day_number);
  m.attr("INT64_DAY_NUMBER") = static_cast<int>(pelo::DateUnit::int64_day_number);
  m.attr("FLOAT32_DAY_NUMBER") = static_cast<int>(pelo::DateUnit::float32_day_number);
  m.attr("DATETIME64_EPOCH_DAY") = pelo::DATETIME64_EPOCH_DAY;
  m.attr("MISSING_VALUE_BITS") = frame::MISSING_VALUE_BITS;
  m.attr("STATUS_INVALID_ARGUMENT") = frame::STATUS_INVALID_ARGUMENT;
  m.attr("MAX_THREADS") = refhost::MAX_THREADS;

  m.def("bind", &bind, py::arg("directory"),
        "Loads and binds the module file of every function from this directory, once; ImportError when one is "
        "missing or not its function's module");
  m.def("module_info", &module_info, "Path and argument counts of each bound module, by function name");
  m.def("argument_count_fault", &argument_count_fault, py::arg("function"), py::arg("count"),
        "The words of the rule of argument counts for a call of the function with this many arguments, or None "
        "when it takes them");
  m.def("evaluate", &evaluate, py::arg("function"), py::arg("date1"), py::arg("unit1"), py::arg("date2"),
        py::arg("unit2"), py::arg("codes"), py::arg("texts"), py::arg("threads"), py::arg("want_status"),
        py::arg("out") = py::none(), py::arg("through_modules") = false);
  m.def("day_numbers", &day_numbers, py::arg("ticks"), py::arg("unit"));
  m.def("date_text_values", &date_text_values, py::arg("texts"),
        "Date values of date texts by the host layer's reader: (values, position of the first text refused or -1, "
        "why it is refused)");
  m.def("factorize_texts", &factorize_texts, py::arg("texts"),
        "(codes, first indices) of the distinct texts of a contiguous S or U array, by hashing");
  m.def("explain", &explain, py::arg("function"), py::arg("date1"), py::arg("date2"), py::arg("basis"),
        "The working of one call: (its JSON document, its text, its SVG picture)");
  m.def(
      "distinct_elements",
      [](const std::vector<std::ptrdiff_t>& shape, const std::vector<std::ptrdiff_t>& strides) {
        return pelo::distinct_elements(shape, strides, sizeof(double));
      },
      py::arg("shape"), py::arg("strides"),
      "Whether float64 elements of this shape and these byte strides are all apart in memory");
}
