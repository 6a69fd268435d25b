#pragma once
// Reading the release list of the code-hosting service: the first release,
// its version, the commit its notes name, its Windows downloads with their
// SHA-256 digests, and the comparison with the running build. Plain text
// search on the UTF-8 body, as the service's layout allows; every scan is a
// single pass by hand, so hostile bodies (huge digit runs, endless nesting)
// cost linear time and no stack.
#include <string>
#include <vector>

// The downloads chosen from one release; each digest is 64 lower-case
// hexadecimal digits, empty when the asset lists none (then it is not run).
struct ReleaseAssets {
    std::string zipUrl;
    std::string zipSha256;
    std::string installerUrl;
    std::string installerSha256;
};

// What one check found; every text is UTF-8 and empty when nothing was found.
struct UpdateCheckResult {
    bool updateAvailable = false;
    std::string latestVersion;   // without a leading "v" or "V"
    std::string latestCommit;    // the hexadecimal digits the notes name
    std::string zipUrl;
    std::string installerUrl;
    std::string releaseNotes;    // "body" as the JSON holds it, escapes kept
    std::string errorMessage;    // translated, for a failed check
    std::string zipSha256;       // digests of the two downloads (see ReleaseAssets)
    std::string installerSha256;
};

// Raw text of the first string value under `key` (no unescaping, no
// nesting): after the first "\"key\"", the first ":", then the text between
// the next double quote and the next one not preceded by a backslash (or the
// end). A value that is not a string gives the next quoted text after the
// colon; anything missing gives "".
std::string ReleaseJsonField(const std::string& json, const std::string& key);

// From the `open` character at `start`: the text up to and including the
// `close` that brings the depth back to 0 (characters inside strings count
// too), or to the end of the text when none does.
std::string CutBalanced(const std::string& text, size_t start, char open, char close);

// "sha256:<64 hexadecimal digits>" under "digest" in one asset object, the
// digits in lower case; "" when the asset lists no such digest (null, another
// algorithm, wrong length).
std::string AssetSha256(const std::string& asset);

ReleaseAssets ChooseReleaseAssets(const std::string& release);

// The digits after the first "commit " that is followed by at least seven
// of [a-f0-9] ending at a word end; "" when there is none ("commit adds" is
// prose, not a commit).
std::string FindReleaseCommit(const std::string& notes);

// The [0-9.] run after the first "**Version:** " that has one; "" when none.
std::string FindVersionLine(const std::string& notes);

// "v1.30.2" -> (1, 30, 2): numbers separated by single dots, a leading "v" or
// "V" skipped, stopping at anything else; a number too large for an int is
// saturated to the largest int.
std::vector<int> ParseVersionNumbers(const std::string& version);
// a is newer than b, field by field as numbers, the shorter padded with zeros.
bool IsVersionNewer(const std::string& a, const std::string& b);

enum class ReleaseListProblem { None, NoAnswer, NoReleases, NoWindowsDownload };

// Everything the check derives from the body of the release list, compared
// with the running build (version and seven-digit commit; a commit that is
// not seven hexadecimal digits, as in a build outside git, is never compared).
// The result's errorMessage stays empty; the caller translates the problem.
UpdateCheckResult ReadReleaseList(const std::string& body, const std::string& buildVersion,
                                  const std::string& buildCommit, ReleaseListProblem* problem);
