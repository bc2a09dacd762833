/*
 * Builds the JSON that tells a client which tools exist, what arguments they take and how they
 * behave, plus a short introduction text. Small helpers supply the shared pieces: two sets of
 * behaviour hints, one wrapper for a tool entry and two schema builders. One function assembles
 * these into a list, which is kept after the first request and handed out by reference. The code
 * here only describes the tools; the handlers are registered by name in main.cpp, so names on both
 * sides have to agree.
 */
#include "vitrine-mcp/ToolTable.h"

#include "VitrineCore/Brand.h"

#include <string>

namespace vitrine::mcp {

namespace {

// Initialised at program start along with other namespace-scope objects. The table and the
// instructions both read it, so neither may be requested from another file's static initialiser,
// which could run before this string exists.
const std::string product{Brand::name};

// For tools that only look things up: search_files, get_file and library_overview.
Json readOnly() { return Json{{"readOnlyHint", true}, {"openWorldHint", false}}; }

// For the tools that make something happen on the user's desktop. All four hints are spelled out
// because the protocol's defaults assume a tool may be destructive, not idempotent and open to the
// outside world.
Json acting() {
    return Json{{"readOnlyHint", false}, {"destructiveHint", false}, {"idempotentHint", true}, {"openWorldHint", false}};
}

// Takes its parameters by value and moves them into the entry, so the temporaries built for each
// call, including whole schemas, are not copied again.
Json tool(std::string name, std::string title, std::string description, Json schema, Json annotations) {
    return Json{{"name", std::move(name)},
                {"title", std::move(title)},
                {"description", std::move(description)},
                {"inputSchema", std::move(schema)},
                {"annotations", std::move(annotations)}};
}

// Shared by the four tools that act on one file. Only get_file passes true; the other three return
// no picture and so don't offer the option. "thumbnail" stays out of the required list, which
// leaves "path" as the sole mandatory argument.
Json pathSchema(bool withThumbnail) {
    Json properties{{"path", {{"type", "string"}, {"description", "Full path exactly as search_files returned it."}}}};
    if (withThumbnail)
        properties["thumbnail"] = {{"type", "boolean"}, {"description", "Include the thumbnail image. Default true."}};
    return Json{{"type", "object"}, {"properties", std::move(properties)}, {"required", Json::array({"path"})}};
}

Json searchSchema() {
    Json colours = Json::array();
    // The allowed values come from colourNameList, so a colour added there appears in the schema
    // without a change here.
    for (auto c : colourNameList) colours.push_back(std::string(c));
    // Defaults such as 20 results or newest first are stated only as prose in the descriptions, so
    // changing one in the search means changing the wording here too.
    Json properties{
        {"query",
         {{"type", "string"},
          {"description", "Words to look for in the name, folders, tags or notes, e.g. \"Harbor Coffee logo\" or "
                          "\"HBC mockup\", or a description of the picture, e.g. \"dog on a beach\". Optional if "
                          "other filters are given."}}},
        {"content",
         {{"type", "boolean"},
          {"description", "Also match what's in the pictures (words in the image and how it looks). Default true; "
                          "set false for file names, folders, tags and notes only."}}},
        {"type",
         {{"type", "string"},
          {"enum", {"design", "vector", "image", "video", "layout", "documents", "3d & cad"}},
          {"description", "Design = PSD/PSB/Affinity/Sketch/Figma; Vector = AI/EPS/SVG; Layout = InDesign/Affinity "
                          "Publisher; Documents = PDF/Office/Keynote."}}},
        {"extensions",
         {{"type", "array"},
          {"items", {{"type", "string"}}},
          {"description", "File extensions without the dot, e.g. [\"psd\", \"ai\"]."}}},
        {"folder",
         {{"type", "string"},
          {"description", "Only files whose folder path contains this text, e.g. a client code or project name."}}},
        {"colour",
         {{"type", "string"}, {"enum", std::move(colours)}, {"description", "Only files whose thumbnail has this colour."}}},
        {"tag", {{"type", "string"}, {"description", "Only files with this tag (as set in " + product + ")."}}},
        {"min_rating", {{"type", "integer"}, {"minimum", 1}, {"maximum", 5}}},
        {"collection", {{"type", "string"}, {"description", "Only files in this " + product + " collection."}}},
        {"modified_after", {{"type", "string"}, {"description", "ISO date, e.g. 2025-01-01."}}},
        {"modified_before", {{"type", "string"}, {"description", "ISO date."}}},
        {"sort",
         {{"type", "string"},
          {"enum", {"relevance", "newest", "oldest", "largest"}},
          {"description", "Default: relevance when there is a query, otherwise newest."}}},
        {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 100}, {"description", "Default 20."}}},
    };
    // No "required" entry, unlike pathSchema: a call may give just a folder or a colour and no
    // query.
    return Json{{"type", "object"}, {"properties", std::move(properties)}};
}

// The order of the push_back calls is the order in which clients see the tools. A tool added here
// also needs an addTool call with the same name in main.cpp.
Json buildTable() {
    Json list = Json::array();
    // Neighbouring literals merge at compile time, before any + is applied. Each + therefore has a
    // std::string on one side, which it needs, since two literals cannot be added.
    list.push_back(tool(
        "search_files", "Search the vitrine",
        "Find design files, images, videos and documents in the user's Vitrine library: every local folder, "
        "external drive and Google Drive folder Vitrine indexes. Matches words against file names and folder paths "
        "(all words must match), plus tags and notes. It also searches what's in the pictures, the way a photo "
        "library does: words printed in the image (\"invoice\", a client name on a mockup), scene labels "
        "(\"beach\", \"dog\") and what it looks like (\"dog on a beach\", \"red logo\", \"sunset\"). Describe the "
        "picture in plain words for that. Picture matches cover only files " +
            product +
            " has already read, and come after name matches. Personal files, excluded folders, and photos or videos "
            "that are explicit or not yet checked are not returned. Use this when the user is looking for a file "
            "they can't find.",
        searchSchema(), readOnly()));
    list.push_back(tool("get_file", "File details and thumbnail",
                        "Details for one file from search_files (by its full path), with " + product +
                            "'s small cached thumbnail so you can see what it looks like. Never downloads online-only "
                            "files.",
                        pathSchema(true), readOnly()));
    // This description and the one for reveal_file both cover a user asking to see a file; the
    // sentence preferring this tool is what settles the choice, so keep it when rewording either.
    list.push_back(tool("show_in_vitrine", "Show the file in " + product,
                        "Bring the " + product +
                            " app forward with the file selected and previewed, so the user sees it among their "
                            "other work and can drag it into whatever they're doing. Prefer this over reveal_file "
                            "when the user asks to see, show or jump to a file. If " +
                            product + " isn't installed, the file is shown in the file manager instead.",
                        pathSchema(false), acting()));
    list.push_back(tool("reveal_file", "Show the file in the file manager",
                        "Open a file manager window with the file selected, so the user can drag it straight into "
                        "their work. Use when the user asks to see, open the folder of, or jump to a file you found.",
                        pathSchema(false), acting()));
    list.push_back(tool("open_file", "Open the file",
                        "Open the file in its default app (Photoshop, Illustrator, an image viewer…). Online-only "
                        "Google Drive files download first, which can take a while for big files, so only do this "
                        "when the user asks to open it.",
                        pathSchema(false), acting()));
    // Takes no arguments, so its schema is an object with an explicitly empty property set.
    list.push_back(tool("library_overview", "What's in the vitrine",
                        "Counts by source and type, the user's tags and collections. Use to orient yourself or "
                        "suggest searches.",
                        Json{{"type", "object"}, {"properties", Json::object()}}, readOnly()));
    return list;
}

} // namespace

// The local static is built during the first call; if two threads arrive together, one builds it
// and the other waits. The reference stays valid until the program's static objects are destroyed.
const Json& toolTable() {
    static const Json table = buildTable();
    return table;
}

// Names four of the tools and repeats the exclusions from the search_files description, so a
// renamed tool or a changed exclusion has to be updated here as well. The string is put together
// anew on each call.
std::string instructions() {
    return product +
           " indexes the user's design files (local folders, external drives, Google Drive). Use search_files to "
           "find a file the user describes, by name or by what's in the picture, get_file to look at a likely match, "
           "and show_in_vitrine to show it in the " +
           product +
           " app (reveal_file shows it in the file manager). Personal files, excluded folders, and photos or videos "
           "that are explicit or not yet checked are not available here. Design, vector, layout, document and 3D "
           "files are not checked for explicit content.";
}

} // namespace vitrine::mcp
