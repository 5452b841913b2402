// The pages' formatting: Prettier's defaults (double quotes, semicolons,
// trailing commas) with the long lines the pages are written in.
export default { printWidth: 140 };
