// Connects the official MCP client to the connector over stdio, lists the
// tools and calls library_overview, search_files and get_file; prints what it saw as one JSON object.
// Usage: node sdk-client.mjs <vitrine-mcp program> <home folder>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [program, home] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: program,
  args: [],
  env: {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: home,
    XDG_CONFIG_HOME: `${home}/.config`,
    XDG_DATA_HOME: `${home}/.local/share`,
    XDG_CACHE_HOME: `${home}/.cache`,
  },
  stderr: "ignore",
});
const client = new Client({ name: "quorvane-sdk-test", version: "1.0.0" });
await client.connect(transport);
const { tools } = await client.listTools();
const overview = await client.callTool({ name: "library_overview", arguments: {} });
const search = await client.callTool({ name: "search_files", arguments: { query: "poster", limit: 2 } });
const path = search.structuredContent?.files?.[0]?.path ?? "";
const file = await client.callTool({ name: "get_file", arguments: { path } });
await client.ping();
console.log(JSON.stringify({
  server: client.getServerVersion(),
  tools: tools.map((t) => t.name),
  overview,
  search,
  file,
}));
await client.close();
