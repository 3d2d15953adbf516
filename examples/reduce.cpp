// SPDX-License-Identifier: GPL-3.0-or-later
// reduce_cpp IN OUT.png: IN (PNG or BMP) reduced 3:2 to at most 256
// colours, through the C++ API (examples/CMakeLists.txt builds it with
// find_package(glomph)).
#include <fstream>
#include <glomph/glomph.hpp>
#include <iostream>
#include <iterator>
#include <vector>

// Reads the whole input into memory, has the library reduce it and encode the picture as PNG, then
// writes the bytes and prints the size and colour count. Each library step returns a Result that
// is tested before it is dereferenced. The exit status is 2 for wrong usage and 1 for a failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: reduce_cpp IN OUT.png\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const glomph::Result<glomph::Picture> picture = glomph::reduce_memory(bytes);
    if (!picture) {
        std::cerr << "reduce_cpp: " << argv[1] << ": " << picture.error().message << '\n';
        return 1;
    }
    const glomph::Result<std::vector<std::uint8_t>> png = glomph::encode(*picture, glomph::Format::png);
    if (!png) {
        std::cerr << "reduce_cpp: " << png.error().message << '\n';
        return 1;
    }
    // Opened only once the encoding has succeeded, so a failed reduction leaves an existing output
    // file as it was.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    const glomph::Report& report = picture->report();
    std::cout << report.width << " x " << report.height << ", " << report.colours << " colours\n";
    return out.good() ? 0 : 1;
}
