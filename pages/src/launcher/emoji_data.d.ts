// The emoji data set's list (emoji-datasource), as far as the picker reads it.
declare module "emoji-datasource/emoji.json" {
  const entries: {
    name: string;
    unified: string;
    short_name: string;
    short_names: string[];
    category: string;
    subcategory: string;
    sort_order: number;
    skin_variations?: Record<string, { unified: string }>;
  }[];
  export default entries;
}
