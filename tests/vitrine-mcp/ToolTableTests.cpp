// The tool table a client sees, compared with the published one whole.
#include "McpProcess.h"

#include <gtest/gtest.h>

namespace vitrine::mcp::testing {
namespace {

using nlohmann::json;

// Pins the whole answer to tools/list: the names, wording, input schemas and annotations a client
// is given. The text holds six tools as a JSON array, and the test below parses it, asks one
// McpProcess for its list twice and compares the two tool by tool, in order. A change to a tool's
// text or schema in the server therefore has to be made here too. In the raw string each \"
// reaches the JSON parser as written, and a closing parenthesis followed directly by a quote can't
// appear in the text, since that would end the literal.
const char* const expectedTools = R"([
 {"name": "search_files", "title": "Search the vitrine",
  "description": "Find design files, images, videos and documents in the user's Vitrine library: every local folder, external drive and Google Drive folder Vitrine indexes. Matches words against file names and folder paths (all words must match), plus tags and notes. It also searches what's in the pictures, the way a photo library does: words printed in the image (\"invoice\", a client name on a mockup), scene labels (\"beach\", \"dog\") and what it looks like (\"dog on a beach\", \"red logo\", \"sunset\"). Describe the picture in plain words for that. Picture matches cover only files Quorvane has already read, and come after name matches. Personal files, excluded folders, and photos or videos that are explicit or not yet checked are not returned. Use this when the user is looking for a file they can't find.",
  "inputSchema": {"type": "object", "properties": {
    "query": {"type": "string", "description": "Words to look for in the name, folders, tags or notes, e.g. \"Harbor Coffee logo\" or \"HBC mockup\", or a description of the picture, e.g. \"dog on a beach\". Optional if other filters are given."},
    "content": {"type": "boolean", "description": "Also match what's in the pictures (words in the image and how it looks). Default true; set false for file names, folders, tags and notes only."},
    "type": {"type": "string", "enum": ["design", "vector", "image", "video", "layout", "documents", "3d & cad"], "description": "Design = PSD/PSB/Affinity/Sketch/Figma; Vector = AI/EPS/SVG; Layout = InDesign/Affinity Publisher; Documents = PDF/Office/Keynote."},
    "extensions": {"type": "array", "items": {"type": "string"}, "description": "File extensions without the dot, e.g. [\"psd\", \"ai\"]."},
    "folder": {"type": "string", "description": "Only files whose folder path contains this text, e.g. a client code or project name."},
    "colour": {"type": "string", "enum": ["red", "orange", "yellow", "green", "teal", "blue", "purple", "pink", "brown", "black", "grey", "white"], "description": "Only files whose thumbnail has this colour."},
    "tag": {"type": "string", "description": "Only files with this tag (as set in Quorvane)."},
    "min_rating": {"type": "integer", "minimum": 1, "maximum": 5},
    "collection": {"type": "string", "description": "Only files in this Quorvane collection."},
    "modified_after": {"type": "string", "description": "ISO date, e.g. 2025-01-01."},
    "modified_before": {"type": "string", "description": "ISO date."},
    "sort": {"type": "string", "enum": ["relevance", "newest", "oldest", "largest"], "description": "Default: relevance when there is a query, otherwise newest."},
    "limit": {"type": "integer", "minimum": 1, "maximum": 100, "description": "Default 20."}}},
  "annotations": {"readOnlyHint": true, "openWorldHint": false}},
 {"name": "get_file", "title": "File details and thumbnail",
  "description": "Details for one file from search_files (by its full path), with Quorvane's small cached thumbnail so you can see what it looks like. Never downloads online-only files.",
  "inputSchema": {"type": "object", "properties": {
    "path": {"type": "string", "description": "Full path exactly as search_files returned it."},
    "thumbnail": {"type": "boolean", "description": "Include the thumbnail image. Default true."}}, "required": ["path"]},
  "annotations": {"readOnlyHint": true, "openWorldHint": false}},
 {"name": "show_in_vitrine", "title": "Show the file in Quorvane",
  "description": "Bring the Quorvane app forward with the file selected and previewed, so the user sees it among their other work and can drag it into whatever they're doing. Prefer this over reveal_file when the user asks to see, show or jump to a file. If Quorvane isn't installed, the file is shown in the file manager instead.",
  "inputSchema": {"type": "object", "properties": {"path": {"type": "string", "description": "Full path exactly as search_files returned it."}}, "required": ["path"]},
  "annotations": {"readOnlyHint": false, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}},
 {"name": "reveal_file", "title": "Show the file in the file manager",
  "description": "Open a file manager window with the file selected, so the user can drag it straight into their work. Use when the user asks to see, open the folder of, or jump to a file you found.",
  "inputSchema": {"type": "object", "properties": {"path": {"type": "string", "description": "Full path exactly as search_files returned it."}}, "required": ["path"]},
  "annotations": {"readOnlyHint": false, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}},
 {"name": "open_file", "title": "Open the file",
  "description": "Open the file in its default app (Photoshop, Illustrator, an image viewer…). Online-only Google Drive files download first, which can take a while for big files, so only do this when the user asks to open it.",
  "inputSchema": {"type": "object", "properties": {"path": {"type": "string", "description": "Full path exactly as search_files returned it."}}, "required": ["path"]},
  "annotations": {"readOnlyHint": false, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}},
 {"name": "library_overview", "title": "What's in the vitrine",
  "description": "Counts by source and type, the user's tags and collections. Use to orient yourself or suggest searches.",
  "inputSchema": {"type": "object", "properties": {}},
  "annotations": {"readOnlyHint": true, "openWorldHint": false}}
])";

// Compares parsed values, not text, so spacing and line breaks in the table above are free to
// change. The position of a tool in the array does count.
TEST(ToolTable, ListsTheSixToolsWithTheirExactSchemasOnEveryCall) {
    TempDir home;
    // Declared after home, so it is destroyed first and the folder object outlives the process
    // object that was given its path.
    McpProcess mcp(home.path());
    // Parsed once, before any request: a slip in the JSON above throws here and fails the test
    // without looking like a wrong answer from the server.
    const json expected = json::parse(expectedTools);
    // Both requests, with ids 0 and 1, go through the same McpProcess, so the second pass shows
    // that answering once did not change the list.
    for (int call = 0; call < 2; ++call) {
        // The cursor is made up by the test, and the full list is still expected for it. The
        // doubled braces matter: {{"cursor", "x"}} builds an object with one member, while
        // {"cursor", "x"} would build an array of two strings.
        json answer = mcp.request({{"jsonrpc", "2.0"}, {"id", call}, {"method", "tools/list"}, {"params", {{"cursor", "x"}}}});
        // On a non-const value, operator[] adds a missing member as null. A reply that carries an
        // error and no "result" therefore ends here as a null with size 0, and the size check
        // below reports it. The reference points into answer, so it lasts for this pass only.
        const json& tools = answer["result"]["tools"];
        // ASSERT leaves the test on a mismatch. The loop below relies on that, because reading
        // expected[i] past the end of a const array is undefined.
        ASSERT_EQ(tools.size(), expected.size());
        for (std::size_t i = 0; i < tools.size(); ++i) {
            // Objects of this json type keep their members sorted by name, so the order in which
            // the server writes them is not checked. Arrays such as "enum" and "required" must
            // match in order. EXPECT carries on after a difference, so one run names every tool
            // that differs, for example "tool 1" for get_file.
            EXPECT_EQ(tools[i], expected[i]) << "tool " << i;
            // Name, title, description, inputSchema and annotations make five. Equality alone
            // would accept a sixth member added both here and in the server; this count would not.
            EXPECT_EQ(tools[i].size(), 5u);
        }
    }
}

} // namespace
} // namespace vitrine::mcp::testing
