// Drag-to-reorder over a list that React renders. The drag library moves the
// dragged element itself; React owns those elements, so the move is undone
// at the drop and the new order goes to the page, whose state re-renders
// the list in that order. Each draggable child carries its id in "data-id".
import Sortable from "sortablejs";

export interface ReorderOptions {
  direction: "vertical" | "horizontal";
  // Only a press on this part of a child starts a drag.
  handle?: string;
  onReorder: (ids: string[]) => void;
}

// Returns the function that ends the dragging.
export function makeReorderable(container: HTMLElement, options: ReorderOptions): () => void {
  const sortable: Sortable = Sortable.create(container, {
    direction: options.direction,
    handle: options.handle,
    dataIdAttr: "data-id",
    animation: 150,
    onEnd: (event) => {
      const { item, from, oldIndex, newIndex } = event;
      if (oldIndex === undefined || newIndex === undefined || oldIndex === newIndex) return;
      const ids = sortable.toArray();
      item.remove();
      from.insertBefore(item, from.children[oldIndex] ?? null);
      options.onReorder(ids);
    },
  });
  return () => sortable.destroy();
}

// `list` in the order of `ids`; entries the ids do not place keep their
// order after the placed ones.
export function orderedBy<T>(list: T[], ids: string[], idOf: (entry: T) => string): T[] {
  const position = new Map(ids.map((id, index) => [id, index]));
  const placed = list.filter((e) => position.has(idOf(e))).sort((a, b) => position.get(idOf(a))! - position.get(idOf(b))!);
  return [...placed, ...list.filter((e) => !position.has(idOf(e)))];
}
