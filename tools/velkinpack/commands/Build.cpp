// Building a patch: the stub, the script, the picture and the payloads into one installer.
#include <algorithm>

#include "script/Cp932.h"
#include "commands/Editions.h"
#include "pe/Errors.h"
#include "commands/Package.h"
#include "commands/PackPayloads.h"
#include "commands/PackageRules.h"
#include "pe/PeWriter.h"
#include "commands/Files.h"
#include "rtl/FileSystem.h"
#include "package/Digests.h"
#include "package/Format.h"

namespace package {
namespace {

// Builds an installer from a stub executable. It first finds the stub and loads and checks the
// script, the background picture, the payload files named by the script's output items, the
// identity and the editions, collecting every problem before any of them stops the build. Only
// when no error was reported does it read the stub's PE image and resource tree, drop any package
// an earlier build left there, add the new package resources and payloads, plan the rewrite and
// write the output. The inputs gathered along the way also feed an optional make-style depfile,
// written last with the stub first.
std::string MakeEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

void WriteDepfile(const std::string& depfile, const std::string& output, const std::vector<std::string>& inputs) {
    // For output o and inputs x and y the text is "o:", then for each input a space, a backslash,
    // a newline and the input indented by two spaces, then a final newline: one input per
    // continued line.
    std::string text = MakeEscape(output) + ":";
    for (const std::string& input : inputs) text += " \\\n  " + MakeEscape(input);
    text += "\n";
    auto file = files::OutputFile::Create(depfile);
    file->Write(text.data(), text.size());
    file->Commit();
}

// The stub that --stub names, or the default one beside the packer.
std::optional<std::string> FindStub(const BuildOptions& options, Problems& problems) {
    // With no --stub, only the program's own folder is tried; an empty program directory means it
    // could not be found, and the error then names no folder.
    if (options.stub.empty()) {
        const std::string beside = os::FsProgramDirectory();
        const std::string path = JoinPath(beside, kStubFileName);
        if (!beside.empty() && os::FsStat(path).exists) return path;
        problems.Error(std::string("no stub given, and no ") + kStubFileName + " beside the packer" +
                       (beside.empty() ? "" : " (in " + beside + ")") + "; name the installer stub with --stub FILE");
        return std::nullopt;
    }
    // A given stub is first taken as it stands, relative to the current folder.
    if (os::FsStat(options.stub).exists) return options.stub;
    // A stub named as the archive has it is found beside the packer from any folder.
    const std::string beside = os::FsProgramDirectory();
    const std::string& s = options.stub;
    // A leading slash or backslash, or a drive letter's colon at index 1 as in C:, marks an
    // absolute path; the string is not empty here, since the empty case returned above.
    const bool absolute = s[0] == '/' || s[0] == '\\' || (s.size() >= 2 && s[1] == ':');
    // Only a relative name is retried beside the packer; an empty `there` means there is no second
    // place to look, and the message then leaves that part out.
    const std::string there = absolute || beside.empty() ? "" : JoinPath(beside, s);
    if (!there.empty() && os::FsStat(there).exists) return there;
    problems.Error(s + ": no such file" + (absolute ? "" : " in the current folder") +
                   (there.empty() ? "" : ", nor beside the packer (" + there + ")") +
                   "; name the installer stub with --stub FILE");
    return std::nullopt;
}

// False, with an error, when the output's folder is missing: the patch is written there.
bool CheckOutputFolder(const std::string& output, Problems& problems) {
    const std::size_t slash = output.find_last_of("/\\");
    // A bare name such as patch.exe goes to the current folder, which needs no check.
    if (slash == std::string::npos) return true;
    // The folder is everything before the last separator, except that a separator at index 0 is
    // kept: /patch.exe checks / rather than an empty name, and out/patch.exe checks out.
    const std::string folder = output.substr(0, slash == 0 ? 1 : slash);
    const os::FileInfo info = os::FsStat(folder);
    // Anything that is not a directory fails, and the message tells a plain file apart from a
    // missing path.
    if (info.directory) return true;
    problems.Error(output + ": the folder " + folder + (info.exists ? " is a file, not a folder" : " does not exist") +
                   "; create it or write the patch elsewhere");
    return false;
}

// The script in the package's form, with what the installer reads of it.
std::optional<std::pair<std::string, ScriptModel>> LoadScript(const std::string& path, ScriptEncoding encoding,
                                                              Problems& problems, std::vector<std::string>& log) {
    // The size limit is checked before reading, so an oversized script is never loaded whole.
    if (!CheckSmallFile(path, format::kMaxScriptBytes, "a script",
                        "write the script there or name it with --script FILE", problems)) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    // PrepareScript turns the bytes, read in the chosen encoding, into the package's form;
    // `readAs` names how they were read, for the log.
    const auto prepared = PrepareScript(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                        encoding, path, problems);
    if (!prepared) return std::nullopt;
    // The model is read from the prepared text, not the raw bytes, so the text and the model
    // describe the same script.
    ScriptModel model = ReadScriptModel(prepared->text);
    log.push_back("script     " + path + " (" + prepared->readAs + "), " + std::to_string(model.lineCount) + " lines");
    return std::make_pair(prepared->text, std::move(model));
}

std::vector<std::uint8_t> LoadPicture(const std::string& path, Problems& problems, std::vector<std::string>& log) {
    if (!CheckSmallFile(path, format::kMaxPictureBytes, "a background picture",
                        "put the background picture there or name it with --background FILE", problems)) {
        // On a failed size check the picture is empty and the error is in `problems`; the caller
        // goes on gathering other errors.
        return {};
    }
    std::vector<std::uint8_t> picture = ReadWholeFile(path);
    int width = 0, height = 0;
    // The picture is returned even when CheckPicture rejects it; the log line appears only for one
    // that passes, with the width and height it reported.
    if (CheckPicture(picture, path, problems, width, height)) {
        log.push_back("picture    " + path + ", " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                      Bytes(picture.size()));
    }
    return picture;
}

// The file of every item that writes one: SRC/<item>, or what --payload names.
std::vector<PayloadFile> FindPayloads(const BuildOptions& options, const ScriptModel& model,
                                      const std::string& scriptPath, Problems& problems,
                                      std::vector<std::string>& log) {
    // One entry per script item; an item whose entry is empty gets no payload and is skipped
    // below.
    const std::vector<std::optional<ItemPath>> paths =
        CheckScriptModel(model, scriptPath, problems, {options.allowOtherPatchType});
    // An absent output list reads as no items, so every --payload number is then out of range.
    const std::vector<std::string> items = model.outFiles.value_or(std::vector<std::string>{});
    // Each --payload number must index an item that has a file name, counting from 0; with items
    // a, empty, c, both --payload 1=x and --payload 3=x are errors.
    for (const auto& [number, file] : options.payloads) {
        if (number < 0 || static_cast<std::size_t>(number) >= items.size() ||
            items[static_cast<std::size_t>(number)].empty()) {
            problems.Error("--payload " + std::to_string(number) + "=" + file + ": " + format::kListOutFiles +
                           " has no file name at item " + std::to_string(number) +
                           " (the items count from 0; empty items take no payload)");
        }
    }
    std::vector<PayloadFile> payloads;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!paths[i]) continue;
        const auto given = options.payloads.find(static_cast<long long>(i));
        const bool named = given != options.payloads.end();
        // A --payload override wins; otherwise the file is the item's relative path under the
        // source folder.
        const std::string path = named ? given->second : JoinPath(options.source, paths[i]->Relative());
        const os::FileInfo info = os::FsStat(path);
        const std::string label = "payload " + std::to_string(i) + " (" + ShowCp932(items[i]) + "): " + path;
        // Missing paths and folders are errors; only existing files join the list and the total.
        if (!info.exists) {
            problems.Error(label + " does not exist; put the file there" +
                           (named ? "" : " or name it with --payload " + std::to_string(i) + "=FILE"));
        } else if (info.directory) {
            problems.Error(label + " is a folder; the installer writes a file under this name");
        } else {
            payloads.push_back({static_cast<int>(i), path, info.size, items[i]});
            total += info.size;
            log.push_back("payload " + std::to_string(i) + "  " + Cp932ToUtf8(items[i]) + "  " + Bytes(info.size) +
                          (named ? "  from " + path : ""));
        }
    }
    // Stored as they are, they must fit the image; encoded, only what they become must.
    if (options.pack.store && total > format::kMaxImageBytes)
        problems.Error("the payloads add up to " + Mib(total) + OverImageLimit());
    return payloads;
}

// The identity that the folder's identity file asks for, checked; nothing when the folder has
// none (or on an error, which `problems` has).
std::optional<PreparedIdentity> LoadFolderIdentity(const std::string& source, Problems& problems,
                                                   std::vector<std::string>& inputs) {
    // An empty source means no folder and so no identity file; a missing file is not an error, but
    // an oversized one is reported through CheckSmallFile.
    const std::string path = JoinPath(source, kIdentityFile);
    if (source.empty() || !os::FsStat(path).exists ||
        !CheckSmallFile(path, kMaxIdentityFileBytes, "an identity file", "", problems)) {
        return std::nullopt;
    }
    const std::vector<std::uint8_t> text = ReadWholeFile(path);
    const auto given = ParseIdentityFile(std::string(text.begin(), text.end()), path, source, problems);
    if (!given) return std::nullopt;
    // The identity file and its icon join the depfile inputs only after the file parses, so a
    // rebuild follows edits to either.
    inputs.push_back(path);
    if (!given->icon.empty()) inputs.push_back(given->icon);
    // The prefix ties later identity errors to the file's path.
    return PrepareIdentity(*given, problems, path + ": ");
}

// A built patch as the stub, and a folder without an editions file: the patch's editions stay
// (`table`), so that a rebuild never drops them unseen. False, with an error, when they cannot
// be read.
bool KeepStubEditions(const ResourceTree& tree, const std::string& stubPath, std::string& table, Problems& problems,
                      std::vector<std::string>& log) {
    // A stub without an editions resource keeps nothing and is no error; only the first match is
    // read.
    const auto found = tree.FindAll(EditionsType(), EditionsName());
    if (found.empty()) return true;
    const std::vector<std::uint8_t> bytes = found.front()->data.ReadAll();
    const auto editions = edition::DecodeTable(bytes.data(), bytes.size());
    if (!editions) {
        problems.Error(stubPath + ": its editions table cannot be read, and the folder has no " +
                       format::kEditionsFile + " to take its place; record the editions with velkinpack edition");
        return false;
    }
    // An empty table reads fine but keeps nothing, so `table` stays empty and no editions resource
    // is added later.
    if (editions->empty()) return true;
    // The stub's encoded bytes are kept as they are rather than encoded again.
    table.assign(bytes.begin(), bytes.end());
    log.push_back("editions   kept from the stub: " + EditionNames(*editions));
    problems.Note(stubPath + ": the patch keeps the editions of the patch it is built on (" + EditionNames(*editions) +
                  "), as the folder has no " + format::kEditionsFile +
                  "; build on the installer stub itself for a patch that writes into any folder");
    return true;
}

}  // namespace

bool BuildPatch(const BuildOptions& options, Problems& problems, std::vector<std::string>& log) {
    const std::string scriptPath = options.script.empty() ? JoinPath(options.source, "script.txt") : options.script;
    const std::string picturePath =
        options.background.empty() ? JoinPath(options.source, "background.bmp") : options.background;
    // Only a missing stub or source folder stops at once; each later check adds its error to
    // `problems` and the build goes on, so one run reports as many problems as it can.
    const std::optional<std::string> stubPath = FindStub(options, problems);
    if (!stubPath) return false;
    if (!options.source.empty() && !os::FsStat(options.source).directory) {
        problems.Error(options.source +
                       ": no such folder; give the folder that holds script.txt, background.bmp and the payload files");
        return false;
    }
    const auto script = LoadScript(scriptPath, options.encoding, problems, log);
    std::vector<std::uint8_t> picture = LoadPicture(picturePath, problems, log);
    // Without a script there are no items, so payloads are not looked for; the script's error
    // already stands.
    const std::vector<PayloadFile> payloads =
        script ? FindPayloads(options, script->second, scriptPath, problems, log) : std::vector<PayloadFile>{};
    // The command-line identity is checked here, before the stub is read, so its errors join the
    // others.
    const std::optional<PreparedIdentity> identity = PrepareIdentity(options.identity, problems);
    // The result is not used: a bad folder is an error in `problems`, caught with the rest below.
    CheckOutputFolder(options.output, problems);
    // Every file the patch is made from, in the depfile's order after the stub; payloads and the
    // command-line icon come before the folder's identity and editions files.
    std::vector<std::string> inputs = {scriptPath, picturePath};
    for (const PayloadFile& p : payloads) inputs.push_back(p.path);
    if (!options.identity.icon.empty()) inputs.push_back(options.identity.icon);
    const std::optional<PreparedIdentity> folderIdentity = LoadFolderIdentity(options.source, problems, inputs);
    const std::string editionsPath = JoinPath(options.source, format::kEditionsFile);
    EditionsFile editions;
    // The editions file is looked for only in a given source folder; `present` false means there
    // was none, which differs from a file that lists no editions.
    if (!options.source.empty() && ReadEditionsFile(editionsPath, editions, problems) && editions.present) {
        log.push_back("editions   " + editionsPath + ": " +
                      (editions.editions.empty() ? "none" : EditionNames(editions.editions)));
        inputs.push_back(editionsPath);
    }
    OriginalSet originals;
    // Originals are checked only when given and when nothing has failed so far, since they are
    // compared against the payloads and editions just loaded.
    if (!options.pack.originals.empty() && !problems.HasErrors()) {
        CheckOriginals(options.pack.originals, editions.editions, editionsPath,
                       payloads, originals, problems, log, options.pack.restore);
    }
    // Writing over an input would destroy a file the build reads; the first input that is the same
    // file as the output is reported, and one report is enough.
    for (const std::string& input : inputs) {
        if (os::FsSameFile(options.output, input)) {
            problems.Error(options.output + " is " + input +
                           ", which the patch is made from; write the patch elsewhere");
            break;
        }
    }
    // Past this point the inputs are not checked again; the stub is opened only when they all
    // passed.
    if (problems.HasErrors()) return false;

    // The stub's own resources stay; a package it already holds goes.
    const auto stubFile = files::OpenInput(*stubPath);
    PeImage stub;
    ResourceTree tree;
    // A PeFormatError from reading the image or its resources, or from applying the identity, is
    // reported against the stub.
    try {
        stub = PeImage::Read(*stubFile);
        tree = ReadResourceTree(stub, stubFile);
        // StubRefusal gives why the image cannot serve as a stub; an empty string means it can.
        if (const std::string refusal = StubRefusal(stub, tree); !refusal.empty()) {
            problems.Error(*stubPath + ": " + refusal);
            return false;
        }
        // The command-line identity is copied, and the folder's identity file is added to the copy
        // before the result goes into the resource tree.
        PreparedIdentity applied = *identity;
        if (folderIdentity) AddFolderIdentity(*folderIdentity, tree, applied);
        ApplyIdentity(applied, tree, log);
    } catch (const PeFormatError& e) {
        problems.Error(*stubPath + ": " + e.what());
        return false;
    }
    // Inserted at the front so the stub leads the log, though its format and machine are known
    // only after reading it.
    log.insert(log.begin(), "stub       " + *stubPath + " (" + stub.FormatName() + ", " + stub.MachineName() + ")");
    std::string editionsTable;
    // A present editions file decides alone: an empty one gives no table, even when the stub held
    // editions. Without the file, the stub's editions are kept, read here before RemoveIf drops
    // the package resources.
    if (editions.present) {
        if (!editions.editions.empty()) editionsTable = edition::EncodeTable(editions.editions);
    } else if (!KeepStubEditions(tree, *stubPath, editionsTable, problems, log)) {
        return false;
    }
    // Removing what IsPackageResource matches keeps the stub's own resources and clears an earlier
    // build's package, so building on a built patch replaces its package.
    const std::size_t replaced = tree.RemoveIf(IsPackageResource);
    if (replaced != 0)
        log.push_back("replaced   the package of a built patch (" + std::to_string(replaced) + " resources)");

    // Every package resource below goes in under the same language key from PackageLanguage.
    const ResourceKey neutral = PackageLanguage();
    const std::string& scriptText = script->first;
    // The picture is moved into the tree; it is not used again here.
    tree.Add({BackgroundType(), BackgroundName(), neutral, 0, DataRef::Bytes(std::move(picture), picturePath)});
    tree.Add(
        {ScriptType(), ScriptName(), neutral, 0, DataRef::Bytes({scriptText.begin(), scriptText.end()}, scriptPath)});
    if (!editionsTable.empty()) {
        tree.Add({EditionsType(), EditionsName(), neutral, 0,
                  DataRef::Bytes({editionsTable.begin(), editionsTable.end()}, editionsPath)});
    }
    AddPayloads(tree, payloads, originals, editions.editions.size(), options.pack, log);

    RewritePlan plan;
    try {
        // The plan is made from the stub and the new tree; it gives the image size, whether a
        // signature was dropped, the output size and whether the last section was replaced.
        plan = PlanRewrite(stub, tree);
    } catch (const PeFormatError& e) {
        problems.Error(*stubPath + ": " + e.what());
        return false;
    }
    // An image over the limit is an error, caught below before anything is written; the signature
    // notice is only a warning and does not stop the build.
    CheckImageSize(plan.sizeOfImage, problems);
    if (plan.removedSignature) {
        problems.Warning(*stubPath +
                         ": its signature was removed, since the patch changes the file; sign the finished patch");
    }
    if (problems.HasErrors()) return false;

    // The output is created only after every check passed, so a failed build writes no patch.
    auto out = files::OutputFile::Create(options.output, true);
    WriteRewrite(plan, *stubFile, *out);
    out->Commit();
    log.push_back("wrote      " + options.output + ", " + Bytes(plan.outputSize) +
                  (plan.replacedLastSection ? " (resource section replaced)" : " (resource section appended)"));
    if (!options.depfile.empty()) {
        // The stub joins the inputs only here, at the front of the depfile's list.
        inputs.insert(inputs.begin(), *stubPath);
        WriteDepfile(options.depfile, options.output, inputs);
    }
    return true;
}

}  // namespace package
