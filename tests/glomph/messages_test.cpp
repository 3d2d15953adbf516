// SPDX-License-Identifier: GPL-3.0-or-later
// glomph's lines about a file say the real cause, and each is one line with
// the file's name: too long an output name, a folder it may not search, a
// full disk (PNG as well as BMP), the decoder's chunk limit named as a
// limit (before the picture data or after it), a picture with no pixels, a
// width past the decoder's arithmetic as glomph's size limit, standard
// input on a folder, and names quoted as `ls` quotes them for the shell
// ('a'$'\n''b.png').
#include <gtest/gtest.h>

#include <unistd.h>

#include "glomph_run.h"
#include "messages.h"
#include "name_quoting.h"
#include "picture_limits.h"

using namespace glomph;

namespace glomph_test {
namespace {

namespace fs = std::filesystem;

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every name as `ls --quoting-style=shell-escape` shows it in a UTF-8
// locale, and read back by bash as the name itself. For a name with a
// single quote that ends in a character that does not print, ls loses the
// $ of its first $'...' (bash reads its line as another name): glomph's
// line is checked by bash alone there.
TEST(Messages, NamesAreQuotedAsLsQuotesThem) {
    // clang-format off
    const std::string as_ls[] = {
        "plain-name_1.png", "a b.png", "it's.png", "it's a.png", "say \"hi\".png", "x$y.png",
        "a\\b.png", "tab\tx.png", "nl\nx.png", "\001c.png", "\x7f.png", "caf\xc3\xa9.png",
        "bad\xff.png", "c1\xc2\x85.png", "sep\xe2\x80\xa8.png", "zero\xe2\x80\x8bwidth.png",
        "cut\xe2\x80", "long\xc0\xaf.png", "half\xed\xa0\x80.png", "#start.png", "mid#.png",
        "~start.png", "a~b.png", "=", "a=b.png", "a!b.png", "a*b?.png", "[x].png", "{", "}", "{}",
        "a{b}.png", "a^b.png", "a`b.png", "a|b&c;d.png", "a<b>c.png", "(a).png", "%+,:@].png",
        "-dash.png", "it's$x.png", "it's\nx.png", "a'b\001c.png", "\001'.png", "'\001",
        "it's caf\xc3\xa9", "#it's", "it's#", "it's]", "\x1b[31m.png", "a\a\b\f\v.png",
        "a\n\tb.png", "x\n", "\n\nx.png"};
    // clang-format on
    const std::string by_bash_alone[] = {"it's\001", "\001a'b\002"};
    TempDirectory dir;
    const auto reads_back = [&](const std::string& name) {
        const std::string quoted = quoted_name(name);
        const ProgramRun back = run_program("/bin/bash", {"-c", "printf %s " + quoted}, dir.path());
        EXPECT_EQ(back.out, name) << quoted;
        return quoted;
    };
    for (const std::string& name : as_ls) {
        SCOPED_TRACE(name);
        const std::string quoted = reads_back(name);
        ASSERT_TRUE(fixture::write_file(dir / name, {}));
        const ProgramRun ls = run_program(
            "/usr/bin/env", {"LC_ALL=C.UTF-8", "ls", "--quoting-style=shell-escape", "-d", "--", name},
            dir.path());
        ASSERT_EQ(ls.status, 0) << ls.err;
        EXPECT_EQ(quoted + "\n", ls.out);
        fs::remove(dir / name);
    }
    for (const std::string& name : by_bash_alone) {
        SCOPED_TRACE(name);
        reads_back(name);
    }
}

// Each file alone in a folder of its own, reduced with the words given: its
// one line (and the summary), nothing left behind.
TEST(Messages, EachFileGetsOneLineWithTheRealCause) {
    Bytes no_width = fixture::read_file(sample_picture());
    fixture::put_u32(no_width, fixture::offset::biWidth, 0);
    Bytes no_height = fixture::read_file(sample_picture());
    fixture::put_u32(no_height, fixture::offset::biHeight, 0);
    const std::string longest(251, 'n');  // with ".bmp" the longest name a folder holds
    const bool pillow_here = !python_with_pillow().empty();
    const struct {
        std::string name;
        Bytes bytes;  // empty: made by pillow_tool.py with `made`, then the name
        std::vector<std::string> words;
        std::string line;  // after "glomph: "
        std::vector<std::string> made;
    } cases[] = {
        {"a\nb.bmp", {'t', 'e', 'x', 't'}, {}, "'a'$'\\n''b.bmp': not a PNG or BMP picture", {}},
        {"wide\n.bmp", no_height, {}, "'wide'$'\\n''.bmp': " + std::string(messages::no_pixels), {}},
        {"no-width.bmp", no_width, {}, "no-width.bmp: " + std::string(messages::no_pixels), {}},
        {longest + ".bmp",
         fixture::read_file(sample_picture()),
         {},
         longest + ".bmp: " + longest + "-glomph.bmp: File name too long",
         {}},
        {"x\n.bmp",
         fixture::read_file(sample_picture()),
         {"-o", "out\n.bmp"},
         "'x'$'\\n''.bmp': 'out'$'\\n''.bmp' " + std::string(messages::output_exists) + " " +
             std::string(messages::output_exists_choices),
         {}},
        {"texts.png",
         {},
         {},
         "texts.png: " + std::string(messages::png_chunk_limits),
         {"text-png", "1001"}},
        {"texts after.png",
         {},
         {},
         "'texts after.png': " + std::string(messages::png_chunk_limits),
         {"text-png", "1001", "after"}},
        {"wide.png",
         {},
         {},
         "wide.png: " + refuse_picture_size(2147483647, 1),
         {"size-png", "2147483647", "1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.bytes.empty() && !pillow_here) continue;
        TempDirectory dir;
        if (c.bytes.empty()) {
            std::vector<std::string> made{c.made.front(), c.name};
            made.insert(made.end(), c.made.begin() + 1, c.made.end());
            pillow(made, dir.path());
        } else {
            ASSERT_TRUE(fixture::write_file(dir / c.name, c.bytes));
        }
        std::vector<std::string> made{c.name};
        if (c.words.size() == 2) {
            ASSERT_TRUE(fixture::write_file(dir / c.words[1], {'o', 'l', 'd'}));
            made.push_back(c.words[1]);
        }
        std::vector<std::string> words = c.words;
        words.push_back(c.name);
        const ProgramRun run = run_glomph(words, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find("glomph: " + c.line + "\n"), 0u) << run.err;
        EXPECT_EQ(count_lines(run.err), 1u) << run.err;  // no summary off a terminal
        std::sort(made.begin(), made.end());
        EXPECT_EQ(dir.names(), made);
    }
    if (pillow_here) {
        // At the limit itself the file is reduced.
        TempDirectory dir;
        pillow({"text-png", "texts.png", "1000"}, dir.path());
        EXPECT_EQ(run_glomph({"texts.png"}, dir.path()).status, 0);
    }
    // Standard input on a folder: the read's own error.
    TempDirectory dir;
    const ProgramRun folder =
        run_program("/bin/bash", {"-c", "exec \"$0\" - </", glomph_program()}, dir.path());
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "glomph: -: Is a directory\n");
    EXPECT_TRUE(dir.names().empty());
}

// Into a folder the user may not search (as root, the test runs glomph as
// "nobody", whom the folder's mode does not let in either).
TEST(Messages, AFolderThatMayNotBeSearchedIsPermissionDenied) {
    TempDirectory dir;
    std::vector<std::string> program{glomph_program()};
    if (geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "running as root, and setpriv is not installed";
        program = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                   glomph_program()};
    }
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(sample_picture(), dir / "in.bmp");
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    std::vector<std::string> words(program.begin() + 1, program.end());
    words.insert(words.end(), {"-d", "locked/out", "in.bmp"});
    const ProgramRun run = run_program(program.front(), words, dir.path());
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find("glomph: in.bmp: locked/out/in-glomph.bmp: Permission denied\n"), 0u)
        << run.err;
}

// A disk that fills (a small tmpfs in a mount namespace of the test's own)
// and a file-size limit (ulimit -f): both formats say so.
TEST(Messages, AFullDiskIsNamedForEitherFormat) {
    TempDirectory dir;
    fs::copy_file(sample_picture(), dir / "in.bmp");
    fs::create_directory(dir / "small");
    const std::string glomph = "'" + glomph_program() + "'";
    const ProgramRun probe = run_program(
        "/usr/bin/unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=12k tmpfs small"}, dir.path());
    const bool can_mount = probe.status == 0;
    for (const char* format : {"--png", "--bmp"}) {
        SCOPED_TRACE(format);
        if (can_mount) {
            const ProgramRun full = run_program("/usr/bin/unshare",
                                                {"-m", "sh", "-c",
                                                 "mount -t tmpfs -o size=12k tmpfs small && exec " +
                                                     glomph + " " + format + " -d small in.bmp"},
                                                dir.path());
            EXPECT_EQ(full.status, 1);
            EXPECT_EQ(full.err.find("glomph: in.bmp: No space left on device\n"), 0u) << full.err;
        }
        const ProgramRun limited = run_program(
            "/bin/bash",
            {"-c", std::string("trap '' XFSZ; ulimit -f 8; exec ") + glomph + " " + format + " in.bmp"},
            dir.path());
        EXPECT_EQ(limited.status, 1);
        EXPECT_EQ(limited.err.find("glomph: in.bmp: File too large\n"), 0u) << limited.err;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.bmp", "small"}));
    }
    if (!can_mount)
        GTEST_SKIP() << "no tmpfs can be mounted here (unshare -m needs CAP_SYS_ADMIN): " << probe.err;
}

}  // namespace
}  // namespace glomph_test
