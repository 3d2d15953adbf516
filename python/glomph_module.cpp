// SPDX-License-Identifier: GPL-3.0-or-later
// glomph._glomph: the C++ API as a Python extension, for the package
// glomph (python/glomph/), which gives it its Python shape. Each call holds
// the caller's buffer and lets go of the GIL while the engine works; a
// failed call raises glomph.Error with the library's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <glomph/glomph.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

namespace py = pybind11;

namespace {

// A failed call, raised in Python as glomph.Error(message, status, report).
struct CallFailed {
    // Carried from the point of failure to the translator registered in PYBIND11_MODULE, which
    // reads its message, status and optional report.
    glomph::Error error;
};

// The strings are what Python code sees as the error's status, so changing one changes the Python
// interface. A value that matches no case falls through to "unknown".
const char* status_name(glomph::Status status) {
    switch (status) {
    case glomph::Status::ok: return "ok";
    case glomph::Status::bad_argument: return "bad_argument";
    case glomph::Status::bad_options: return "bad_options";
    case glomph::Status::not_a_picture: return "not_a_picture";
    case glomph::Status::damaged: return "damaged";
    case glomph::Status::too_large: return "too_large";
    case glomph::Status::no_memory: return "no_memory";
    case glomph::Status::read_failed: return "read_failed";
    case glomph::Status::write_failed: return "write_failed";
    case glomph::Status::shift_overflow: return "shift_overflow";
    case glomph::Status::below_quality: return "below_quality";
    }
    return "unknown";
}

// Makes Python objects, so the GIL must be held. It serves both a finished Picture and a failure
// that carries a report, and builds a new dict on each call.
py::dict report_dict(const glomph::Report& report) {
    py::dict made;
    made["size_in"] = report.size_in;
    made["input_width"] = report.input_width;
    made["input_height"] = report.input_height;
    made["width"] = report.width;
    made["height"] = report.height;
    made["colours"] = report.colours;
    // The last name is the fallback: a kind other than exact or clipped is reported as
    // "kept_and_quantised", so a new PaletteKind needs its own branch here.
    made["palette_kind"] = report.palette_kind == glomph::PaletteKind::exact ? "exact"
                           : report.palette_kind == glomph::PaletteKind::clipped ? "clipped"
                                                                                 : "kept_and_quantised";
    made["kept"] = report.kept;
    made["quantised"] = report.quantised;
    // A missing value becomes None. Both branches are wrapped in py::object because the
    // conditional needs one common type.
    made["psnr"] = report.psnr ? py::object(py::float_(*report.psnr)) : py::object(py::none());
    made["shift"] = report.shift;
    made["fitting_shift"] = report.fitting_shift;
    made["has_alpha"] = report.has_alpha;
    return made;
}

// The options as the package hands them over.
using OptionTuple = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, int, int,
                               std::optional<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>>, bool>;

// The position in the tuple is the whole contract with the Python side. The first three members
// share one type, so swapping two of them would still compile; change OptionTuple, this unpacking
// and the caller together.
glomph::Options options_of(const OptionTuple& given) {
    glomph::Options options;
    const auto& [numerator, denominator, colours, dither, shift, background, strip] = given;
    options.scale_numerator = numerator;
    options.scale_denominator = denominator;
    options.colours = colours;
    options.dither = static_cast<glomph::Dither>(dither);
    options.shift = shift;
    // With None from Python the field keeps the default that glomph::Options gives it.
    if (background) {
        const auto& [red, green, blue] = *background;
        options.background = glomph::Rgb{red, green, blue};
    }
    options.strip = strip;
    return options;
}

// Turns a Result into its value or a CallFailed. The value is moved out, so the Result passed in
// is spent afterwards.
template <typename T>
T value_or_raise(glomph::Result<T>&& result) {
    if (!result) throw CallFailed{result.error()};
    return std::move(result).value();
}

// A reduced picture, shared by the arrays that view its indices and palette.
struct PyPicture {
    std::shared_ptr<glomph::Picture> picture;
};

// A workspace for one call at a time: a second call waits for the first.
struct PyWorkspace {
    glomph::Workspace workspace;
    // Waited for only once the GIL is released; see without_gil.
    std::mutex lock;
};

// Runs the reduction without the GIL, in the workspace when one is given.
template <typename Call>
glomph::Result<glomph::Picture> without_gil(PyWorkspace* workspace, Call&& reduce) {
    // The GIL must go before the lock is taken. Guards are destroyed in reverse, so the lock is
    // then given back before the GIL is awaited. The other way round, this thread could hold the
    // lock while waiting for the GIL, and another could hold the GIL while waiting for the lock: a
    // deadlock. Since `reduce` runs without the GIL, it must not touch Python objects.
    py::gil_scoped_release unlocked;
    if (workspace == nullptr) return reduce(nullptr);
    const std::lock_guard<std::mutex> hold(workspace->lock);
    return reduce(&workspace->workspace);
}

// Wraps the memory without copying it. Passing `owner` as the array's base keeps the Python
// Picture, and so the bytes, alive as long as the array. The empty strides mean tightly packed
// rows. The length of `bytes` is not compared with `shape`, so the caller must make them agree.
py::array view(py::handle owner, std::span<const std::uint8_t> bytes, std::vector<py::ssize_t> shape) {
    py::array made(py::dtype::of<std::uint8_t>(), std::move(shape), {}, bytes.data(), owner);
    // Read-only: the picture's own memory.
    py::detail::array_proxy(made.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return made;
}

py::bytes encode(const PyPicture& self, int format) {
    // The lambda bounds the time without the GIL: it is held again when the lambda returns, before
    // a failure is raised or the bytes object is made.
    glomph::Result<std::vector<std::uint8_t>> encoded = [&] {
        py::gil_scoped_release unlocked;
        return glomph::encode(*self.picture, static_cast<glomph::Format>(format));
    }();
    const std::vector<std::uint8_t> bytes = value_or_raise(std::move(encoded));
    // Copies the data into a Python object, since the vector ends with this call.
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

PyPicture reduce_bytes(py::buffer data, const OptionTuple& given, PyWorkspace* workspace) {
    const glomph::Options options = options_of(given);
    // Holds the buffer until the function returns, which keeps its memory in place while other
    // Python threads run during the reduction.
    const py::buffer_info info = data.request();
    // The number of dimensions is tested first so that strides[0] exists. A memoryview taken with
    // step 2 has stride 2 and is refused, because the engine gets only a pointer and a length.
    if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1)
        throw CallFailed{{glomph::Status::bad_argument, "the bytes must be one contiguous run of bytes", {}}};
    glomph::Result<glomph::Picture> result = without_gil(workspace, [&](glomph::Workspace* areas) {
        return glomph::reduce_memory({static_cast<const std::uint8_t*>(info.ptr), static_cast<std::size_t>(info.size)},
                                     options, areas);
    });
    return PyPicture{std::make_shared<glomph::Picture>(value_or_raise(std::move(result)))};
}

// pybind11 has already converted an array of another element type to uint8, in a copy that
// `pixels` keeps alive for the call.
PyPicture reduce_pixels(py::array_t<std::uint8_t> pixels, const OptionTuple& given, PyWorkspace* workspace) {
    const glomph::Options options = options_of(given);
    const py::buffer_info info = pixels.request();
    const bool grey = info.ndim == 2;
    // Anything but two or three dimensions gives 0 channels and is refused by the next test, as is
    // H x W x 1: grey must come as H x W.
    const py::ssize_t channels = grey ? 1 : info.ndim == 3 ? info.shape[2] : 0;
    if ((channels != 1 && channels != 3 && channels != 4) || (!grey && channels == 1))
        throw CallFailed{{glomph::Status::bad_argument,
                          "an array of pixels is H x W (grey), H x W x 3 (RGB) or H x W x 4 (RGBA)", {}}};
    // Pixels must be packed within a row, but rows may lie apart. A 100-pixel-wide crop of a
    // 640-pixel-wide RGB array has a row stride of 1920 against the 300 needed and passes; an
    // array flipped top to bottom has a negative row stride and is refused.
    if (info.strides[1] != channels || (!grey && info.strides[2] != 1) || info.strides[0] < info.shape[1] * channels)
        throw CallFailed{{glomph::Status::bad_argument, "the array's rows must each be contiguous", {}}};
    const auto height = static_cast<std::uint32_t>(info.shape[0]);
    const auto width = static_cast<std::uint32_t>(info.shape[1]);
    glomph::Result<glomph::Picture> result = without_gil(workspace, [&](glomph::Workspace* areas) {
        // The row stride is known not to be negative here, so the cast to size_t keeps its value.
        // The channel count, now 1, 3 or 4, doubles as the glomph::Pixels value.
        return glomph::reduce_pixels(static_cast<const std::uint8_t*>(info.ptr), width, height,
                                     static_cast<std::size_t>(info.strides[0]),
                                     static_cast<glomph::Pixels>(channels), options, areas);
    });
    return PyPicture{std::make_shared<glomph::Picture>(value_or_raise(std::move(result)))};
}

// Takes no workspace and, unlike the reductions, keeps the GIL throughout.
std::uint64_t peak_memory_need(py::buffer header, const OptionTuple& given) {
    const glomph::Options options = options_of(given);
    const py::buffer_info info = header.request();
    if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1)
        throw CallFailed{{glomph::Status::bad_argument, "the bytes must be one contiguous run of bytes", {}}};
    return value_or_raise(glomph::peak_memory_need(
        {static_cast<const std::uint8_t*>(info.ptr), static_cast<std::size_t>(info.size)}, options));
}

}  // namespace

PYBIND11_MODULE(_glomph, module) {
    module.doc() = "libglomph's C++ API; use the package glomph, which wraps it";
    // Handles CallFailed alone. Any other exception leaves the lambda again, and pybind11 offers
    // it to its other translators.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const CallFailed& failed) {
            // Looked up when a call fails, not when the module loads: the package glomph wraps
            // this module, so its Error may not be defined yet at load time.
            const py::object error_type = py::module_::import("glomph").attr("Error");
            const py::object report =
                failed.error.report ? py::object(report_dict(*failed.error.report)) : py::object(py::none());
            const py::object error =
                error_type(failed.error.message, status_name(failed.error.status), report);
            // Sets the finished instance, so the status and report given to its constructor reach
            // the Python handler.
            PyErr_SetObject(error_type.ptr(), error.ptr());
        }
    });
    // No constructor is bound, so Python gets a Picture only from reduce_bytes and reduce_pixels.
    py::class_<PyPicture>(module, "Picture")
        .def_property_readonly("report", [](const PyPicture& self) { return report_dict(self.picture->report()); })
        .def_property_readonly("indices",
                               [](py::object self) {
                                   // `self` is taken as a Python object, not as a PyPicture,
                                   // because view needs the object itself as the array's owner.
                                   const auto& picture = *self.cast<const PyPicture&>().picture;
                                   return view(self, picture.indices(),
                                               {static_cast<py::ssize_t>(picture.height()),
                                                static_cast<py::ssize_t>(picture.width())});
                               })
        .def_property_readonly("palette",
                               [](py::object self) {
                                   const auto& picture = *self.cast<const PyPicture&>().picture;
                                   // One row of four bytes per colour: 200 colours give a 200 x 4
                                   // array over 800 bytes.
                                   return view(self, picture.palette(),
                                               {static_cast<py::ssize_t>(picture.report().colours), 4});
                               })
        .def("encode", &encode, py::arg("format"));
    py::class_<PyWorkspace>(module, "Workspace").def(py::init<>());
    // Leaving out the workspace, or passing None, arrives as a null pointer, and without_gil then
    // runs without a lock.
    module.def("reduce_bytes", &reduce_bytes, py::arg("data"), py::arg("options"), py::arg("workspace") = nullptr);
    module.def("reduce_pixels", &reduce_pixels, py::arg("pixels"), py::arg("options"),
               py::arg("workspace") = nullptr);
    module.def("peak_memory_need", &peak_memory_need, py::arg("header"), py::arg("options"));
    module.def(
        "check_options",
        [](const OptionTuple& given) {
            // Lets the package test options with no picture at hand; a refusal raises the same
            // glomph.Error as a failed reduction.
            if (glomph::Error refused = glomph::check(options_of(given)); refused.status != glomph::Status::ok)
                throw CallFailed{refused};
        },
        py::arg("options"));
    module.def("version", [] { return std::string(glomph::version()); });
}
