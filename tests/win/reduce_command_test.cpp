// SPDX-License-Identifier: GPL-3.0-or-later
// File > Glomph on the scripted desktop, as a user's sessions: the picture is
// opened through File > Open, reduced into a file chosen in the dialog, and
// the result compared byte for byte with what the built GLOMPH32 writes for
// the same picture and shift; the reduced picture shown and reduced again;
// the overflow question and its retries; and every failure the command
// reports, with image_block never locked while a box or dialog is open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reduce_command.h"
#include "reduce_fixture.h"
#include "scripted_desktop.h"
#include "wglomph.h"

using namespace glomph;

namespace fs = std::filesystem;
using namespace reduce_fixture;

namespace {

void open_picture(ScriptedDesktop& desk, const std::string& name) {
    // The file name has to be queued before the command that opens the dialog. These calls only
    // write the script; it is played when a test calls run_program, so the results are checked
    // after that call.
    desk.answer_dialog(name);
    desk.choose(cmd_open);
}

void glomph(ScriptedDesktop& desk, const std::string& name) {
    desk.answer_dialog(name);
    desk.choose(cmd_reduce);
}

// The surface as it stands at this point of the script.
void capture_surface(ScriptedDesktop& desk, SurfaceImage& into) {
    // The lambda runs during run_program, after this function has returned, so the image passed in
    // must still exist then.
    desk.call([&desk, &into] { into = desk.surface(); });
}

// Each box of the command as the user must read it. None is preceded by a beep.
struct CommandBox {
    ReduceBox kind;
    const char* text;
    UINT style;
};
// The wording is written out here, so a changed text or style in the command fails the tests that
// check that box. is_box takes the first entry of a kind, so a second one for the same kind would
// have no effect.
constexpr CommandBox command_boxes[] = {
    {ReduceBox::not_loaded, "A .BMP File Has Not Been Loaded!", MB_OK | MB_ICONEXCLAMATION},
    {ReduceBox::overwrite, "BMP file Already Exists.\n\nOverwrite?", MB_YESNO | MB_ICONQUESTION},
    {ReduceBox::lock_error, "Memory Lock Error!\nUnable to globally lock a buffer!",
     MB_OK | MB_ICONSTOP},
    {ReduceBox::creation_error, "File Creation Error! Cannot Continue.", MB_OK | MB_ICONSTOP},
    {ReduceBox::too_many_colours,
     "Unable To Create File! File Removed!\nToo Many Colors!\n\nDo You Want To Try Fewer Colors?",
     MB_YESNO | MB_ICONQUESTION},
    {ReduceBox::header_error, "Unable To Write To File!\nUnable to Create Header!", MB_OK | MB_ICONSTOP},
    {ReduceBox::name_too_long,
     "File Name Too Long!\nNo Room For The .BMP Extension.\n\nPlease Choose A Shorter Name.",
     MB_OK | MB_ICONSTOP},
    {ReduceBox::write_failed, "Unable To Write To File! File Removed!\nThe Disk May Be Full.",
     MB_OK | MB_ICONSTOP},
    {ReduceBox::write_failed_kept,
     "Unable To Write To File!\nThe File Is Incomplete And Could Not Be Removed.", MB_OK | MB_ICONSTOP},
};

::testing::AssertionResult is_box(const BoxRecord& box, ReduceBox kind, const std::string& caption) {
    const auto* expected = std::find_if(std::begin(command_boxes), std::end(command_boxes),
                                        [kind](const CommandBox& b) { return b.kind == kind; });
    // A kind without an entry is reported as a failure, since expected then points past the table
    // and must not be read.
    if (expected == std::end(command_boxes)) {
        return ::testing::AssertionFailure() << "no text written out for box " << static_cast<int>(kind);
    }
    if (box.text != expected->text || box.caption != caption || box.style != expected->style) {
        return ::testing::AssertionFailure()
               << "box \"" << box.text << "\" captioned \"" << box.caption << "\" style " << box.style
               << ", not \"" << expected->text << "\" captioned \"" << caption << "\" style "
               << expected->style;
    }
    return ::testing::AssertionSuccess();
}

// The cursor last set before the given moment of the session.
std::optional<StockCursor> cursor_before(const ScriptedDesktop& desk, ShownOrder moment) {
    std::optional<StockCursor> cursor;
    for (const CursorRecord& record : desk.cursors()) {
        // A later record replaces an earlier one, which gives the last cursor as long as the
        // records are in order of time. With no earlier record the result stays empty and equals
        // no stock cursor, so a comparison with the arrow fails.
        if (record.order < moment) cursor = record.cursor;
    }
    return cursor;
}

// Cursors set after the given moment, in order.
std::vector<StockCursor> cursors_after(const ScriptedDesktop& desk, ShownOrder moment) {
    std::vector<StockCursor> cursors;
    for (const CursorRecord& record : desk.cursors()) {
        if (record.order > moment) cursors.push_back(record.cursor);
    }
    return cursors;
}

// A picture whose averaged colours need more than 256 entries at shifts 4
// and 5, and fit at 6.
Bitmap many_colours() { return scattered_picture(240, 180, 8, 256, 7); }

// The tests use bare file names, and some count the entries of the current directory, so they rely
// on starting in an empty one.
class GlomphCommand : public ScratchDirectory {};

// ---- The bytes written, and the result shown ---------------------------------------------

TEST_F(GlomphCommand, WritesWhatGlomph32WritesForTheSamePictureAndShiftAndShowsIt) {
    struct Case {
        const char* name;
        Bytes picture;
        std::size_t output_length;
    };
    Bitmap narrow = scattered_picture(10, 7, 8, 40, 3);  // output rows of 6 bytes and 2 fill bytes
    narrow.off_bits = header_size + 6;                   // pixel data found through bfOffBits
    // Each full group of three columns or rows gives two, and a remainder is dropped. 800 x 600
    // has 266 and 200 groups, so 532 x 400; 10 x 7 has 3 and 2, so 6 x 4 with rows filled to 8
    // bytes; 2 rows make no group at all. The 1078 bytes before the rows are 14 + 40 of headers
    // and 256 colour entries of 4.
    const Case cases[] = {
        {"the sample, 800 x 600", read_file(sample_picture()), 1078 + 532 * 400},
        {"10 x 7, rows after a gap", full_table_file(narrow), 1078 + 8 * 4},
        {"two rows: no output rows", full_table_file(scattered_picture(9, 2, 8, 12, 5)), 1078},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("PIC.BMP", c.picture);
        // The file of the previous case would bring up the overwrite question, for which this
        // script has no answer.
        fs::remove("OUT.BMP");
        ASSERT_EQ(run_glomph32("PIC.BMP", "REF.BMP", 4), 0);

        ScriptedDesktop desk;
        SurfaceImage shown;
        open_picture(desk, "PIC.BMP");
        glomph(desk, "OUT");
        capture_surface(desk, shown);
        desk.close();
        EXPECT_EQ(run_program(desk), 0);

        const Bytes written = read_file("OUT.BMP");
        // The length is checked against a number worked out by hand, so it does not depend on what
        // GLOMPH32 wrote.
        EXPECT_EQ(written.size(), c.output_length);
        EXPECT_EQ(written, read_file("REF.BMP"));
        EXPECT_TRUE(desk.boxes().empty());
        EXPECT_TRUE(desk.script_faults().empty());
        EXPECT_TRUE(shows_picture(shown, written));

        // The save dialog, then the hourglass during the pass and the arrow
        // after it; the load of the result sets them once more.
        ASSERT_EQ(desk.dialogs().size(), 2u);
        // Dialog 0 belongs to File > Open, so the save dialog is number 1. The count asserted
        // above keeps the index in range.
        const DialogRecord& save = desk.dialogs()[1];
        EXPECT_EQ(save.title, "Select/Enter BMP Output File For Save");
        EXPECT_EQ(save.initial_file, "temp.bmp");
        EXPECT_EQ(cursors_after(desk, save.order),
                  (std::vector<StockCursor>{StockCursor::wait, StockCursor::arrow, StockCursor::wait,
                                            StockCursor::arrow}));
        EXPECT_TRUE(nothing_locked_behind(desk));
    }
}

TEST_F(GlomphCommand, ThePresetNameGivesTempDotBmpInUpperCase) {
    write_file("PIC.BMP", full_table_file(scattered_picture(12, 6, 8, 20, 1)));
    ScriptedDesktop desk;
    open_picture(desk, "PIC.BMP");
    // The extension typed is replaced, not followed by a second one, and the stem keeps its case:
    // temp.bmp becomes temp.BMP. Checking both spellings needs a file system that tells upper and
    // lower case apart.
    glomph(desk, "temp.bmp");
    desk.close();
    EXPECT_EQ(run_program(desk), 0);
    EXPECT_TRUE(fs::exists("temp.BMP"));
    EXPECT_FALSE(fs::exists("temp.bmp"));
}

TEST_F(GlomphCommand, ReducesTheReducedPictureAgain) {
    // The sample's first reduction fits at shift 4; the second needs shift 5.
    ASSERT_EQ(run_glomph32(sample_picture(), "REF1.BMP", 4), 0);
    // When the colours do not fit, the result expected is the next shift to try: 5 after a run at
    // 4. This shows that the second reduction in the session must ask its question exactly once.
    ASSERT_EQ(run_glomph32("REF1.BMP", "REF2.BMP", 4), 5);
    ASSERT_EQ(run_glomph32("REF1.BMP", "REF2.BMP", 5), 0);

    ScriptedDesktop desk;
    SurfaceImage after_first, after_second;
    open_picture(desk, sample_picture());
    glomph(desk, "ONE");
    // The capture has to stand between the two commands, because the second one replaces the
    // picture on the surface.
    capture_surface(desk, after_first);
    glomph(desk, "TWO");
    desk.answer_box(IDYES);
    capture_surface(desk, after_second);
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    const Bytes one = read_file("ONE.BMP");
    const Bytes two = read_file("TWO.BMP");
    EXPECT_EQ(one, read_file("REF1.BMP"));
    EXPECT_EQ(two, read_file("REF2.BMP"));
    EXPECT_TRUE(shows_picture(after_first, one));
    EXPECT_TRUE(shows_picture(after_second, two));

    // 800, then 532, then 354 wide with stride 356 and zero fill bytes.
    EXPECT_EQ(u32_at(one, offset::biWidth), 532u);
    // The dimensions and the size are asserted, not just expected, because the loop below indexes
    // the file with them.
    ASSERT_EQ(u32_at(two, offset::biWidth), 354u);
    ASSERT_EQ(u32_at(two, offset::biHeight), 266u);
    ASSERT_EQ(two.size(), header_size + 356u * 266u);
    for (std::size_t row = 0; row < 266; ++row) {
        SCOPED_TRACE(row);
        // A row of 354 bytes is filled up to 356, the next multiple of four, so its fill bytes are
        // at 354 and 355. For the last row, 265, the second of them is the last byte of the file.
        EXPECT_EQ(two[header_size + row * 356 + 354], 0);
        EXPECT_EQ(two[header_size + row * 356 + 355], 0);
    }

    ASSERT_EQ(desk.boxes().size(), 1u);
    EXPECT_TRUE(is_box(desk.boxes()[0], ReduceBox::too_many_colours, "TWO.BMP"));
    EXPECT_TRUE(nothing_locked_behind(desk));
}

TEST_F(GlomphCommand, PicturesFromTwoAndSixteenColourFilesGiveEightBitOutputs) {
    struct Case {
        const char* name;
        Bitmap picture;
    };
    const Case cases[] = {
        {"2 colours, 31 x 9", scattered_picture(31, 9, 1, 2, 11)},
        {"16 colours, 13 x 8", scattered_picture(13, 8, 4, 16, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("OUT.BMP");
        write_file("PIC.BMP", full_table_file(c.picture));
        // The same picture as an 8-bit file, for GLOMPH32.
        Bitmap as_8bit = c.picture;
        // The bit count alone changes; indices and colours stay the same. Both programs therefore
        // see the same picture, and their outputs can be compared byte for byte.
        as_8bit.bit_count = 8;
        write_file("PIC8.BMP", full_table_file(as_8bit));
        ASSERT_EQ(run_glomph32("PIC8.BMP", "REF.BMP", 4), 0);

        ScriptedDesktop desk;
        open_picture(desk, "PIC.BMP");
        glomph(desk, "OUT");
        desk.close();
        EXPECT_EQ(run_program(desk), 0);

        EXPECT_TRUE(desk.boxes().empty());
        const Bytes written = read_file("OUT.BMP");
        EXPECT_EQ(written, read_file("REF.BMP"));
        ASSERT_GE(written.size(), header_size);
        EXPECT_EQ(u16_at(written, offset::biBitCount), 8);
        EXPECT_EQ(u32_at(written, offset::biClrUsed), 256u);
        // The new palette first, then four zero bytes in every unclaimed entry.
        const std::uint32_t in_use = u32_at(written, offset::biClrImportant);
        EXPECT_GT(in_use, 0u);
        // The first in_use entries are the palette, so the unclaimed ones begin at that very
        // index. With 256 in use there would be nothing to check.
        for (std::size_t entry = in_use; entry < 256; ++entry) {
            EXPECT_EQ(u32_at(written, offset::colour_table + 4 * entry), 0u) << "entry " << entry;
        }
    }
}

// ---- The overflow question and the retries -------------------------------------------------

TEST_F(GlomphCommand, RetriesAtShiftFiveAndSixOnYesWithTheFileDeletedBeforeEachQuestion) {
    write_file("PIC.BMP", full_table_file(many_colours()));
    // These three runs prove that the picture overflows at 4 and at 5 and fits at 6. The session's
    // two answers depend on that; a picture that fitted sooner would leave one over.
    ASSERT_EQ(run_glomph32("PIC.BMP", "REF.BMP", 4), 5);
    ASSERT_EQ(run_glomph32("PIC.BMP", "REF.BMP", 5), 6);
    ASSERT_EQ(run_glomph32("PIC.BMP", "REF.BMP", 6), 0);

    ScriptedDesktop desk;
    WatchingDesktop watching(desk);
    std::vector<bool> file_there_at_box;
    // Whether the file exists has to be noted at the moment a box comes up, since the session
    // creates it again on the next attempt. The watcher wraps the desktop, so run_program below is
    // given the watcher and not the desktop itself.
    watching.watch_boxes(
        [&](const MessageBoxRequest&) { file_there_at_box.push_back(fs::exists("MANY.BMP")); });
    SurfaceImage shown;
    open_picture(desk, "PIC.BMP");
    glomph(desk, "MANY");
    desk.answer_box(IDYES);
    desk.answer_box(IDYES);
    capture_surface(desk, shown);
    desk.close();
    EXPECT_EQ(run_program(watching), 0);

    ASSERT_EQ(desk.boxes().size(), 2u);
    for (const BoxRecord& box : desk.boxes()) {
        EXPECT_TRUE(is_box(box, ReduceBox::too_many_colours, "MANY.BMP"));
        EXPECT_EQ(cursor_before(desk, box.order), StockCursor::arrow);
    }
    // One entry was noted for each box, and neither found the file: the partial output was already
    // gone when the question was asked, not deleted after the answer.
    EXPECT_EQ(file_there_at_box, (std::vector<bool>{false, false}));
    // The palette of the last attempt only: the same file as at shift 6 directly.
    const Bytes written = read_file("MANY.BMP");
    EXPECT_EQ(written, read_file("REF.BMP"));
    EXPECT_TRUE(shows_picture(shown, written));
    EXPECT_TRUE(desk.beeps().empty());
    EXPECT_TRUE(nothing_locked_behind(desk));
}

TEST_F(GlomphCommand, NoToTheQuestionLeavesNoFileAndTheNextUseStartsAtFourAgain) {
    const Bytes picture = full_table_file(many_colours());
    write_file("PIC.BMP", picture);
    ASSERT_EQ(run_glomph32("PIC.BMP", "REF.BMP", 6), 0);

    ScriptedDesktop desk;
    SurfaceImage after_no;
    open_picture(desk, "PIC.BMP");
    glomph(desk, "MANY");
    desk.answer_box(IDYES);  // shift 4 overflows: try 5
    desk.answer_box(IDNO);   // shift 5 overflows: stop
    capture_surface(desk, after_no);
    // This check has to run inside the script, between the two uses, because the second use ends
    // by creating the same file.
    desk.call([] { EXPECT_FALSE(fs::exists("MANY.BMP")); });
    // Started at 4 again, the next use asks twice before it succeeds at 6.
    glomph(desk, "MANY");
    desk.answer_box(IDYES);
    desk.answer_box(IDYES);
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    EXPECT_TRUE(shows_picture(after_no, picture));  // the picture stays on screen
    // Each use asks twice, after shifts 4 and 5. Had the second use gone on from shift 5, it would
    // have asked once and the total would be three.
    ASSERT_EQ(desk.boxes().size(), 4u);
    for (const BoxRecord& box : desk.boxes()) {
        EXPECT_TRUE(is_box(box, ReduceBox::too_many_colours, "MANY.BMP"));
    }
    EXPECT_EQ(read_file("MANY.BMP"), read_file("REF.BMP"));
    EXPECT_TRUE(desk.script_faults().empty());
    EXPECT_TRUE(nothing_locked_behind(desk));
}

// ---- The shown picture's own file -----------------------------------------------------------

TEST_F(GlomphCommand, ChoosingTheShownPicturesOwnFileRewritesItFromMemory) {
    const Bytes original = read_file(sample_picture());
    write_file("PIC.BMP", original);
    write_file("COPY.BMP", original);
    ASSERT_EQ(run_glomph32("COPY.BMP", "REF.BMP", 4), 0);

    ScriptedDesktop desk;
    SurfaceImage shown;
    open_picture(desk, "PIC.BMP");
    // The name becomes PIC.BMP, the file the picture came from, hence the overwrite question.
    // Creating the output empties that file, so the rows have to come from the picture in memory;
    // reading them from disk again could not give the bytes of REF.BMP.
    glomph(desk, "PIC.bmp");
    desk.answer_box(IDYES);
    capture_surface(desk, shown);
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    ASSERT_EQ(desk.boxes().size(), 1u);
    EXPECT_TRUE(is_box(desk.boxes()[0], ReduceBox::overwrite, "PIC.BMP"));
    const Bytes written = read_file("PIC.BMP");
    EXPECT_EQ(written, read_file("REF.BMP"));
    EXPECT_TRUE(shows_picture(shown, written));
    EXPECT_TRUE(nothing_locked_behind(desk));
}

TEST_F(GlomphCommand, AnOverflowIntoTheShownPicturesOwnFileDeletesItAndKeepsThePictureShown) {
    const Bytes picture = full_table_file(many_colours());
    write_file("PIC.BMP", picture);

    ScriptedDesktop desk;
    SurfaceImage shown;
    open_picture(desk, "PIC.BMP");
    glomph(desk, "PIC");
    desk.answer_box(IDYES);  // overwrite
    desk.answer_box(IDNO);   // no retry
    capture_surface(desk, shown);
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    ASSERT_EQ(desk.boxes().size(), 2u);
    EXPECT_TRUE(is_box(desk.boxes()[0], ReduceBox::overwrite, "PIC.BMP"));
    EXPECT_TRUE(is_box(desk.boxes()[1], ReduceBox::too_many_colours, "PIC.BMP"));
    // Agreeing to overwrite gave up the old contents, and the overflow then removed the new
    // output. What remains is the picture in memory, which the next check finds still on the
    // surface.
    EXPECT_FALSE(fs::exists("PIC.BMP"));
    EXPECT_TRUE(shows_picture(shown, picture));
}

// ---- Failures ----------------------------------------------------------------------------------

TEST_F(GlomphCommand, WithNoPictureShownTheBoxSaysSoAndNoDialogOpens) {
    struct Case {
        const char* name;
        void (*before)(ScriptedDesktop&);
        std::size_t boxes_before;  // boxes the session showed before the command
    };
    const Case cases[] = {
        {"at start-up", [](ScriptedDesktop&) {}, 0},
        {"after Clear",
         [](ScriptedDesktop& desk) {
             open_picture(desk, "PIC.BMP");
             desk.choose(cmd_clear);
         },
         0},
        {"after a load that failed once its file was open",
         [](ScriptedDesktop& desk) {
             open_picture(desk, "PIC.BMP");
             open_picture(desk, "TEXT.BMP");
         },
         1},
    };
    write_file("PIC.BMP", full_table_file(scattered_picture(9, 9, 8, 10, 2)));
    write_file("TEXT.BMP", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop desk;
        c.before(desk);
        // The command is chosen without glomph(), because no dialog may open here and a queued
        // file name would be left unused.
        desk.choose(cmd_reduce);
        desk.close();
        EXPECT_EQ(run_program(desk), 0);

        ASSERT_EQ(desk.boxes().size(), c.boxes_before + 1);
        const BoxRecord& box = desk.boxes().back();
        EXPECT_TRUE(is_box(box, ReduceBox::not_loaded, "WGLOMPH v1.0"));
        // The box is the last one of the session, so a dialog or beep ordered before it came from
        // the earlier loads, not from this command.
        for (const DialogRecord& dialog : desk.dialogs()) EXPECT_LT(dialog.order, box.order);
        for (const BeepRecord& beep : desk.beeps()) EXPECT_LT(beep.order, box.order);
        EXPECT_FALSE(fs::exists("temp.BMP"));
    }
}

TEST_F(GlomphCommand, ACancelledDialogWritesNothingAndLeavesTheShiftAlone) {
    write_file("PIC.BMP", full_table_file(scattered_picture(9, 9, 8, 10, 2)));
    ScriptedDesktop desk;
    open_picture(desk, "PIC.BMP");
    // Set in the middle of the script, after the load, so that 6 is what the command finds. A use
    // that goes past its dialog starts at 4 again, so the 6 read back below shows that a cancelled
    // one leaves before that reset.
    desk.call([] { instance_state.reduction_state.clip_shift = 6; });
    desk.cancel_dialog();
    desk.choose(cmd_reduce);
    desk.call([] { EXPECT_EQ(instance_state.reduction_state.clip_shift, 6); });
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    EXPECT_EQ(desk.dialogs().size(), 2u);
    EXPECT_TRUE(desk.boxes().empty());
    // The one entry is PIC.BMP, written above; an output file, even an empty one, would make it
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// Each failure after the dialog: the one box, nothing loaded (the picture
// stays shown), the arrow cursor at the end, and what remains on disk.
TEST_F(GlomphCommand, EachFailureShowsItsBoxStopsAndLoadsNothing) {
    // With the four characters of .BMP this name would be 257 long. The box is captioned with the
    // name as typed, since no full file name could be made from it.
    const std::string too_long(253, 'N');
    struct Case {
        const char* name;
        std::string chosen;
        void (*prepare)();       // files before the session
        void (*at_hourglass)();  // while the output is open, before the pass; or null
        bool lock_fails;
        std::vector<std::int16_t> answers;  // to the boxes before the failure
        ReduceBox box;
        std::string caption;
        bool (*remains)();  // what is on disk afterwards
        bool hourglass_shown;
    };
    // FULL.BMP links to /dev/full, a device that can be opened but fails writes as a full disk
    // does. It counts as an existing file, so the overwrite question comes first and the first
    // answer is IDYES. Where OUT.BMP is removed under the open stream, the writes still succeed
    // and the failure comes when the file is opened again by name.
    const Case cases[] = {
        {"the name exists and the user keeps it",
         "OLD",
         [] {
             write_file("OLD.BMP", Bytes{'o', 'l', 'd'});
         },
         nullptr,
         false,
         {IDNO},
         ReduceBox::overwrite,
         "OLD.BMP",
         [] {
             return read_file("OLD.BMP") == Bytes{'o', 'l', 'd'};
         },
         false},
        {"image_block cannot be locked",
         "OUT",
         [] {},
         nullptr,
         true,
         {},
         ReduceBox::lock_error,
         "Unable to lock...",
         [] { return !fs::exists("OUT.BMP"); },
         false},
        {"the output cannot be created",
         "NODIR/OUT",
         [] {},
         nullptr,
         false,
         {},
         ReduceBox::creation_error,
         "NODIR/OUT.BMP",
         [] { return !fs::exists("NODIR"); },
         false},
        {"the output cannot be reopened for its header",
         "OUT",
         [] {},
         [] { fs::remove("OUT.BMP"); },
         false,
         {},
         ReduceBox::header_error,
         "OUT.BMP",
         [] { return !fs::exists("OUT.BMP"); },
         true},
        {"the writes fail: the incomplete file is removed",
         "FULL",
         [] { fs::create_symlink("/dev/full", "FULL.BMP"); },
         nullptr,
         false,
         {IDYES},
         ReduceBox::write_failed,
         "FULL.BMP",
         [] { return !fs::exists(fs::symlink_status("FULL.BMP")); },
         true},
        {"the writes fail and the file cannot be removed",
         "FULL",
         [] { fs::create_symlink("/dev/full", "FULL.BMP"); },
         [] {
             fs::remove("FULL.BMP");  // the open stream still writes to /dev/full
             // A directory that is not empty takes the place of the name, so removing the file by
             // that name fails and the command has to report the output as kept.
             fs::create_directories("FULL.BMP/kept");
         },
         false,
         {IDYES},
         ReduceBox::write_failed_kept,
         "FULL.BMP",
         [] { return fs::is_directory("FULL.BMP/kept"); },
         true},
        {"the name has no room for the extension",
         too_long,
         [] {},
         nullptr,
         false,
         {},
         ReduceBox::name_too_long,
         too_long,
         [] { return std::distance(fs::directory_iterator("."), fs::directory_iterator()) == 1; },
         false},
    };
    // The small picture gives 12 x 8 output, 96 bytes of rows that can wait in the stream's buffer
    // until it is flushed or closed. The sample's 212800 bytes meet the failing writes during the
    // pass, so both an early and a late failure are covered.
    const std::vector<std::pair<const char*, Bytes>> pictures = {
        {"small", full_table_file(scattered_picture(20, 12, 8, 30, 4))},
        {"the sample", read_file(sample_picture())},  // its rows fill the stream's buffer many times
    };
    for (const auto& [picture_name, picture] : pictures) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(picture_name) + ": " + c.name);
            // Every case starts from an empty directory. remove_all deletes a link itself and does
            // not follow it, so /dev/full is left alone, and it also takes away the directory left
            // by the case above.
            for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
            write_file("PIC.BMP", picture);
            c.prepare();

            ScriptedDesktop desk;
            WatchingDesktop watching(desk);
            SurfaceImage shown;
            open_picture(desk, "PIC.BMP");
            // Armed from within the script, once the picture is loaded: otherwise the load's own
            // hourglass would set off the action. The lock count is also read at that moment, so
            // if three locks had been asked for by then, failures would start with the fourth.
            desk.call([&] {
                if (c.at_hourglass != nullptr) watching.arm_hourglass(c.at_hourglass);
                if (c.lock_fails) desk.fail_global_locks_from(desk.lock_requests() + 1);
            });
            glomph(desk, c.chosen);
            for (std::int16_t answer : c.answers) desk.answer_box(answer);
            // Locking has to work again before the repaint, because drawing the picture needs the
            // block as well.
            desk.call([&] { desk.fail_global_lock(0); });
            desk.expose({0, 0, 1024, 720});  // draws what is shown now (a failed lock drew nothing)
            capture_surface(desk, shown);
            desk.close();
            EXPECT_EQ(run_program(watching), 0);

            // The answers include the one to the overwrite question. For a kept file that question
            // is itself the last box, so one answer means one box; for a full disk the failure box
            // follows it, so one answer means two; a failed lock has no answer and one box.
            ASSERT_EQ(desk.boxes().size(), c.answers.size() + (c.box == ReduceBox::overwrite ? 0 : 1));
            const BoxRecord& box = desk.boxes().back();
            EXPECT_TRUE(is_box(box, c.box, c.caption));
            EXPECT_TRUE(nothing_locked_behind(desk));
            EXPECT_TRUE(desk.beeps().empty());
            EXPECT_TRUE(desk.script_faults().empty());
            EXPECT_TRUE(c.remains());
            EXPECT_TRUE(shows_picture(shown, picture));  // nothing was loaded

            const std::vector<StockCursor> cursors = cursors_after(desk, desk.dialogs().back().order);
            // An hourglass that was shown must be the first cursor after the save dialog, and it
            // must be back to the arrow before the box. In the cases without one, the cursor at
            // the box has to be the one that was set before the dialog.
            EXPECT_EQ(!cursors.empty() && cursors.front() == StockCursor::wait, c.hourglass_shown);
            EXPECT_EQ(cursor_before(desk, box.order),
                      c.hourglass_shown ? StockCursor::arrow
                                        : cursor_before(desk, desk.dialogs().back().order));
            // Loading a result would set the hourglass and the arrow again after the box, so no
            // later record means that no load was begun.
            for (const CursorRecord& cursor : desk.cursors()) EXPECT_LT(cursor.order, box.order);
        }
    }
}

// ---- The rows come from the block and only from it ------------------------------------------

TEST_F(GlomphCommand, RowsPastTheBlockAreNeverReadAndCountAsIndexZero) {
    // A picture of 800 x 600 in index 0, then records that claim 603 rows:
    // stored row 600 is the block's spare row, rows 601 and 602 lie past it.
    Bitmap picture;
    picture.width = 800;
    picture.height = 600;
    // Six colours are listed so that index 5, used below for the bytes past the picture, has a
    // colour clearly unlike that of index 0. The four between them are not used by a pixel.
    picture.colours = {{90, 90, 90}, {}, {}, {}, {}, {180, 0, 255}};
    picture.indices.assign(800 * 600, 0);
    write_file("PIC.BMP", full_table_file(picture));

    ScriptedDesktop desk;
    open_picture(desk, "PIC.BMP");
    desk.call([] {
        auto* block = static_cast<std::uint8_t*>(GlobalLock(instance_state.image_block));
        ASSERT_NE(block, nullptr);
        // The picture takes up 600 rows of 800 bytes, so this fills everything behind it with
        // index 5. Row 600 is then visibly different from the picture, and from rows that count as
        // index 0.
        std::fill(block + 600 * 800, block + image_block_size, std::uint8_t{5});
        GlobalUnlock(instance_state.image_block);
        // The record alone is changed; the block keeps its size. 603 rows make 201 groups of
        // three, so the output has 402 rows, and the last group, rows 600 to 602, gives output
        // rows 400 and 401.
        instance_state.image_info.bmiHeader.biHeight = 603;
    });
    glomph(desk, "OUT");
    desk.close();
    EXPECT_EQ(run_program(desk), 0);

    const Bytes written = read_file("OUT.BMP");
    ASSERT_EQ(written.size(), header_size + 532u * 402u);
    auto colour_at = [&](std::size_t stored_row, std::size_t column) {
        // Rows of 532 bytes need no fill, as 532 is a multiple of four. The pixel's index then
        // leads to a four-byte colour entry, stored blue, green, red, which is why the triple is
        // read backwards.
        const std::uint8_t index = written[header_size + stored_row * fixture::stride_of(532) + column];
        const std::size_t at = offset::colour_table + 4u * index;
        return RgbTriple{written[at + 2], written[at + 1], written[at]};
    };
    // Row 600 in index 5 over rows of index 0, clipped at shift 4:
    // (6 x (180, 0, 255) + 3 x (90, 90, 90)) / 9 = (150, 30, 200).
    EXPECT_EQ(colour_at(400, 0), (RgbTriple{144, 16, 192}));
    // The last output row draws on the rows past the block. Counted as index 0 they average to 90
    // in each part, which is clipped to 80; a share of index 5 would raise red and blue and lower
    // green.
    EXPECT_EQ(colour_at(401, 531), (RgbTriple{80, 80, 80}));
}

}  // namespace
