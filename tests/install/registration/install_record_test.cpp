// The record of what an installation wrote: its text, the merge of a reinstallation, what a damaged or
// edited record is, and the journal the extraction writes ahead to, on a real extraction.
#include "install/registration/install_record.h"
#include "install/registration/record_journal.h"
#include "install/zip/zip_file.h"
#include "tests/install/zip/zip_writer.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exercises the install record as text and through the journal that feeds it. Most cases go
// through ParseRecord, InstallRecord::Add and FormatRecord, and Lines turns the result back into
// text to compare. The journal cases collect what RecordJournal hands to its store. That text is
// lines without a header, so kHeader is put in front before it is parsed. CheckingLog places the
// same journal inside a real extraction and looks at the stored text each time a place is about to
// be created.
const std::string kHeader = "valdera-install-record 2 valdera-qx-client\n";

// Each element keeps its newline, so one comparison covers the kind, size, spelling and order of
// the entries.
std::vector<std::string> Lines(const InstallRecord& record) {
    std::vector<std::string> lines;
    for (const RecordEntry& entry : record.Entries())
        lines.push_back(RecordLine(entry));
    return lines;
}

// Add answers whether the record changed: true for a new name or a new size, false when the name
// is known and the size is the same. The journal relies on the same distinction to store only what
// is new.
TEST(InstallRecord, ReadsWhatItWritesAndMergesByWindowsNames) {
    InstallRecord record;
    EXPECT_TRUE(record.Add({"dados", true, 0}));
    EXPECT_TRUE(record.Add({"dados/mapa região.bin", false, 1000}));
    EXPECT_TRUE(record.Add({"Jogar.exe", false, 42}));
    // A reinstallation: the same names, spelled in another case, one with a new size.
    EXPECT_FALSE(record.Add({"DADOS", true, 0}));
    // Case is folded beyond ASCII as well: "REGIÃO" has to match "região", or the file would be
    // listed twice.
    EXPECT_FALSE(record.Add({"Dados/MAPA REGIÃO.bin", false, 1000}));
    // A known name with another size updates the entry where it stands. It stays third and keeps
    // its first spelling, "Jogar.exe", while 42 becomes 50.
    EXPECT_TRUE(record.Add({"jogar.exe", false, 50}));
    EXPECT_EQ(Lines(record), (std::vector<std::string>{"folder dados\n", "file 1000 dados/mapa região.bin\n",
                                                       "file 50 Jogar.exe\n"}));
    // 1000 + 50: the folder adds nothing, and the old size 42 is replaced rather than added to.
    EXPECT_EQ(record.FileBytes(), 1050u);

    const std::string text = FormatRecord(record);
    EXPECT_EQ(text, kHeader + "folder dados\nfile 1000 dados/mapa região.bin\nfile 50 Jogar.exe\n");
    EXPECT_EQ(Lines(ParseRecord(text)), Lines(record));
    // Appended lines update what came before: a reinstallation appends to the record it found.
    EXPECT_EQ(Lines(ParseRecord(text + "file 7 JOGAR.EXE\nfile 3 novo.txt\n")),
              (std::vector<std::string>{"folder dados\n", "file 1000 dados/mapa região.bin\n",
                                        "file 7 Jogar.exe\n", "file 3 novo.txt\n"}));
}

// Only the newline proves that a line is complete. "file 5 dados/mapa" is well formed as it
// stands, so without that rule a shortened name would be taken for a real one.
TEST(InstallRecord, ALastLineCutShortIsIgnored) {
    // The crash came while the line was written, before its file was created; what it would name is unknown.
    EXPECT_EQ(Lines(ParseRecord(kHeader + "file 5 a.txt\nfile 5 dados/mapa")),
              std::vector<std::string>{"file 5 a.txt\n"});
    // The header alone is a valid record with no entries, unlike an empty text, which is refused.
    EXPECT_TRUE(ParseRecord(kHeader).Entries().empty());
}

TEST(InstallRecord, ADamagedOrEditedRecordIsRefusedWhole) {
    // Some cases depend on their exact numbers. 99999999999999999999 is above
    // 18446744073709551615, the largest 64-bit value. The text that is too large exceeds kMaxBytes
    // by the length of the header; it has no newline, so apart from its size it would pass as a
    // last line cut short. A header without its newline gets no such leniency.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no header", "file 5 a.txt\n"},
        {"the first version", "valdera-install-record 1\nfile 5 a.txt\n"},
        {"no product", "valdera-install-record 2\nfile 5 a.txt\n"},
        {"product not an identifier", "valdera-install-record 2 Valdera QX\nfile 5 a.txt\n"},
        {"product too long", "valdera-install-record 2 " + std::string(33, 'a') + "\n"},
        {"header without its end", "valdera-install-record 2 valdera-qx-client"},
        {"unknown word", kHeader + "delete 5 a.txt\n"},
        {"file without size", kHeader + "file a.txt\n"},
        {"size not a number", kHeader + "file 5x a.txt\n"},
        {"negative size", kHeader + "file -5 a.txt\n"},
        {"size beyond 64 bits", kHeader + "file 99999999999999999999 a.txt\n"},
        {"two blanks", kHeader + "file  5 a.txt\n"},
        {"empty name", kHeader + "folder \n"},
        {"climbs out", kHeader + "file 5 ../fora.txt\n"},
        {"climbs out from below", kHeader + "file 5 dados/../../fora.txt\n"},
        {"rooted", kHeader + "file 5 /fora.txt\n"},
        {"drive", kHeader + "file 5 C:/Windows/fora.txt\n"},
        {"drive-relative", kHeader + "file 5 C:fora.txt\n"},
        {"extended-length", kHeader + "file 5 //?/C:/fora.txt\n"},
        {"backslash", kHeader + "file 5 dados\\a.txt\n"},
        {"dot part", kHeader + "file 5 dados/./a.txt\n"},
        {"empty part", kHeader + "file 5 dados//a.txt\n"},
        {"trailing slash", kHeader + "folder dados/\n"},
        {"device name", kHeader + "file 5 dados/NUL.txt\n"},
        {"trailing dot", kHeader + "file 5 a.\n"},
        {"carriage return", kHeader + "file 5 a.txt\r\n"},
        {"control character", kHeader + "file 5 a\tb.txt\n"},
        {"not UTF-8", kHeader + "file 5 a\xE9.txt\n"},
        {"bad line among good ones", kHeader + "file 5 a.txt\nfile 5 ../b.txt\nfile 5 c.txt\n"},
        {"too large", kHeader + std::string(InstallRecord::kMaxBytes, 'x')},
        {"shortcut relative", kHeader + "shortcut Desktop\\a.lnk\n"},
        {"shortcut drive-relative", kHeader + "shortcut C:a.lnk\n"},
        {"shortcut rooted without a drive", kHeader + "shortcut \\Users\\a.lnk\n"},
        {"shortcut extended-length", kHeader + "shortcut \\\\?\\C:\\Users\\a.lnk\n"},
        {"shortcut to a device", kHeader + "shortcut \\\\.\\pipe\\a.lnk\n"},
        {"shortcut climbing", kHeader + "shortcut C:\\Users\\ana\\Desktop\\..\\..\\a.lnk\n"},
        {"shortcut with an empty part", kHeader + "shortcut C:\\Users\\\\a.lnk\n"},
        {"shortcut with a slash", kHeader + "shortcut C:\\Users/ana\\a.lnk\n"},
        {"shortcut to a stream", kHeader + "shortcut C:\\Users\\a.lnk:x.lnk\n"},
        {"shortcut not a .lnk", kHeader + "shortcut C:\\Users\\ana\\Desktop\\Jogar.exe\n"},
        {"shortcut not UTF-8", kHeader + "shortcut C:\\Users\\\xE9\\a.lnk\n"},
        {"entry of another hive", kHeader + "entry HKCR\\Software\\Valdera\n"},
        {"entry of a hive alone", kHeader + "entry HKLM\\\n"},
        {"entry with an empty key", kHeader + "entry HKLM\\Software\\\\Valdera\n"},
        {"entry with a control character", kHeader + "entry HKCU\\Software\\Val\tdera\n"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(ParseRecord(c.text), ERecordDamaged) << c.what;
    }
}

// Shortcuts and entries have no size, so a repeated name changes nothing: the first spelling and
// the first position stay. The hive is part of the name, which is why the HKCU and HKLM keys
// remain two entries although the rest of the path is equal.
TEST(InstallRecord, NamesItsShortcutsAndEntriesOnceEach) {
    const std::string text =
        kHeader + "file 5 Jogar.exe\n" +
        "shortcut C:\\Users\\ana\\Desktop\\ValderaQX - OLD - Clássico.lnk\n" +
        "shortcut \\\\servidor\\perfis\\ana\\Desktop\\ValderaQX.lnk\n" +
        "entry HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValderaQX\n" +
        // A reinstallation names them again, in another case.
        "shortcut c:\\users\\ana\\desktop\\valderaqx - old - clÁssico.LNK\n" +
        "entry HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValderaQX\n" +
        "entry hkcu\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValderaQX\n";
    const InstallRecord record = ParseRecord(text);
    // "clÁssico.LNK" is matched with "Clássico.lnk", so two shortcuts remain of three lines. A
    // network path is accepted beside a drive path.
    EXPECT_EQ(record.Shortcuts(),
              (std::vector<std::string>{"C:\\Users\\ana\\Desktop\\ValderaQX - OLD - Clássico.lnk",
                                        "\\\\servidor\\perfis\\ana\\Desktop\\ValderaQX.lnk"}));
    EXPECT_EQ(record.ProgramsEntries(),
              (std::vector<std::string>{
                  "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValderaQX",
                  "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ValderaQX"}));
    // Only the file line counts towards the bytes.
    EXPECT_EQ(record.FileBytes(), 5u);
    // The round trip starts from the formatted text, because the text above holds repeated names
    // that are not written again.
    const std::string formatted = FormatRecord(record);
    EXPECT_EQ(FormatRecord(ParseRecord(formatted)), formatted) << "what it writes, it reads back the same";
}

TEST(InstallRecord, ARecordOfAnotherProductIsToldApart) {
    // Another program made with the same installer keeps its record under the same name: neither merged nor
    // removed, and not mistaken for a damaged record of ours.
    EXPECT_THROW(ParseRecord("valdera-install-record 2 valdera-qx-server\nfile 5 a.txt\n"),
                 ERecordOfAnotherProduct);
    // This name begins with our own product's name, so the whole identifier has to be compared,
    // not just its start.
    EXPECT_THROW(ParseRecord("valdera-install-record 2 valdera-qx-client2\n"), ERecordOfAnotherProduct);
    EXPECT_NO_THROW(ParseRecord(RecordHeader()));
    // The literal pins the header's exact text: a change to RecordHeader would make records
    // already on disk unreadable, and it shows up here.
    EXPECT_EQ(RecordHeader(), kHeader);
}

// A journal whose store keeps the text, as the record file would.
struct Stored {
    std::string text;
    // Counts the calls to the store, which the text alone cannot show once it has been joined.
    int writes = 0;
};

// The names here are ASCII, so the narrow text converts the same on both sides.
zip::Place PlaceOf(const std::vector<std::string>& folders, const std::string& name) {
    std::vector<zip::PathText> native;
    for (const auto& folder : folders)
        native.push_back(fs::path(folder).native());
    // An empty name stands for a place that is only a folder.
    return {fs::path(), std::move(native), fs::path(name).native()};
}

TEST(RecordJournal, StoresAheadInBatchesAndOnlyWhatIsNew) {
    // The record already holds entries, as when installing over an earlier installation.
    InstallRecord record = ParseRecord(kHeader + "folder dados\nfile 10 dados/a.bin\n");
    Stored stored;
    RecordJournal journal(record, [&](std::string_view text) {
        stored.text += text;
        ++stored.writes;
    });
    // Add returns a mark even when there is nothing new to store, so the caller can treat every
    // place alike.
    const auto first = journal.Add(PlaceOf({"dados"}, "a.bin"), 10); // known, same size: nothing new
    // Only "dados/sub" and the file are new here; "dados" is already in the record and gets no
    // second line.
    const auto second = journal.Add(PlaceOf({"dados", "sub"}, "b.bin"), 20);
    const auto third = journal.Add(PlaceOf({"vazio"}, ""), std::nullopt);
    EXPECT_EQ(stored.writes, 0) << "nothing is stored before a place is about to be created";

    // The first place has no line of its own, yet this call writes the lines waiting from the
    // second and third. Their own calls below then find nothing left to store, and the count stays
    // at 1.
    journal.StoreThrough(first);
    EXPECT_EQ(stored.text, "folder dados/sub\nfile 20 dados/sub/b.bin\nfolder vazio\n")
        << "everything added so far goes in one write";
    journal.StoreThrough(second);
    journal.StoreThrough(third);
    EXPECT_EQ(stored.writes, 1);

    const auto fourth = journal.Add(PlaceOf({"dados"}, "a.bin"), 11); // the new package's size
    journal.StoreThrough(fourth);
    EXPECT_EQ(stored.writes, 2);
    // The appended line with size 11 updates the earlier entry of size 10 in its place, so both
    // sides agree in order as well as in content.
    EXPECT_EQ(Lines(ParseRecord(kHeader + "folder dados\nfile 10 dados/a.bin\n" + stored.text)),
              Lines(record))
        << "the record file read back is the journal's record";
}

// The store's exception has to leave StoreThrough, since the caller creates the file only after
// that call returns.
TEST(RecordJournal, AFailedStoreStopsTheCreation) {
    InstallRecord record;
    RecordJournal journal(record, [](std::string_view) { throw std::runtime_error("disk full"); });
    EXPECT_THROW(journal.StoreThrough(journal.Add(PlaceOf({}, "a.txt"), 1)), std::runtime_error);
}

// On a real extraction: at every moment, whatever the extraction has created is named by what the journal
// stored. The log checks each place as the extraction is about to create it.
class CheckingLog final : public zip::CreationLog {
public:
    // The record is held by reference and must outlive the log. The lambda appends to stored_,
    // which is constructed after journal_, so the store may run only once the constructor is done.
    CheckingLog(InstallRecord& record, fs::path target)
        : journal_(record, [this](std::string_view text) { stored_ += text; }), target_(std::move(target)) {}

    // Add comes on the extraction's reading thread, StoreThrough on its writing thread.
    std::uint64_t Add(const zip::Place& place, std::optional<std::uint64_t> size) override {
        // One lock covers both steps, so that the place at index n - 1 is the one that received
        // mark n.
        const std::lock_guard lock(mutex_);
        places_.push_back(place);
        return journal_.Add(place, size);
    }
    void StoreThrough(std::uint64_t mark) override {
        // The store comes first, so the check below sees what is recorded at the moment just
        // before creation.
        journal_.StoreThrough(mark);
        const std::lock_guard lock(mutex_);
        const zip::Place place = places_.at(mark - 1);
        fs::path relative;
        for (const auto& folder : place.folders)
            relative /= folder;
        // Appending an empty name would leave a trailing slash: "vazio/" would not match the
        // recorded "vazio".
        if (!place.name.empty()) relative /= place.name;
        // Record names are UTF-8 with forward slashes, whatever separator the platform uses.
        const std::u8string name = relative.generic_u8string();
        bool named = false;
        const InstallRecord stored = ParseRecord(kHeader + stored_);
        for (const RecordEntry& entry : stored.Entries())
            named = named || entry.name == std::string(name.begin(), name.end());
        EXPECT_TRUE(named) << relative << " is recorded before it is created";
    }
    const std::string& Stored() const { return stored_; }

private:
    RecordJournal journal_;
    fs::path target_;
    std::mutex mutex_;
    std::vector<zip::Place> places_;
    std::string stored_;
};

// The record may name more than was created, but never less, or a removal based on it would leave
// files behind.
TEST(RecordJournal, NamesEveryFileAndFolderAnExtractionCreatesEvenWhenItFails) {
    using ziptest::File;
    std::vector<ziptest::Entry> entries;
    // The files spread over seven folders with sizes from 0 to 3663 bytes; number 10 is
    // "dados/nivel3/f10.txt" with 370 bytes.
    for (int i = 0; i < 100; ++i)
        entries.push_back(File("dados/nivel" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt",
                               std::string(i * 37, 'v')));
    entries.push_back(File("vazio/", ""));
    entries.push_back(File("Jogar.exe", "MZ"));
    // The extraction stops here: nothing after it is created.
    entries.push_back(File("../fora.txt", "x"));
    entries.push_back(File("depois.txt", "y"));
    const std::string archive = ziptest::Build(entries);

    const testsupport::TemporaryFolder scratch("install_record_test");
    const fs::path target = scratch.Path() / "jogo";
    InstallRecord record;
    CheckingLog log(record, target);
    zip::MemoryZipSource source({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
    EXPECT_THROW(TZipFile::ExtractZipFile(source, target, {}, {}, &log), EZipError);

    std::set<std::string> recorded;
    const InstallRecord stored = ParseRecord(kHeader + log.Stored());
    for (const RecordEntry& entry : stored.Entries())
        recorded.insert(entry.name);
    // Walks the disk and looks each item up in the record, not the other way round: a place may be
    // recorded and then not created when the extraction fails.
    for (const auto& item : fs::recursive_directory_iterator(target)) {
        const std::u8string name = fs::relative(item.path(), target).generic_u8string();
        EXPECT_TRUE(recorded.count(std::string(name.begin(), name.end()))) << "created but not recorded";
    }
    EXPECT_EQ(recorded.count("depois.txt"), 0u) << "nothing past the failure is recorded";
    // Without this, an extraction that stopped early would satisfy the loop above with hardly
    // anything to check.
    EXPECT_TRUE(fs::exists(target / "Jogar.exe")) << "the extraction got as far as the failing entry";
}

} // namespace
