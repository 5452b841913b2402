// Checked by the pages' type check (part of every pages build and of the
// ctest test pages_typecheck), never run. Each marked line must fail to type-check:
// if the generated types stopped catching a wrong argument shape, the marker
// itself would be reported as unused and the check would fail.
import {
  createReminder,
  getRealmItems,
  getUserSettings,
  notificationReady,
  onNotificationShow,
  placeAndShowNotification,
  setRealmBulkFlag,
} from "./commands";

export async function wrongShapes(): Promise<void> {
  // @ts-expect-error a number argument given as text
  await placeAndShowNotification({ width: "200", height: 40 });
  // @ts-expect-error an argument missing
  await placeAndShowNotification({ width: 200 });
  // @ts-expect-error an argument the command does not take
  await placeAndShowNotification({ width: 200, height: 40, x: 1 });
  // @ts-expect-error no arguments at all
  await placeAndShowNotification();
  // @ts-expect-error arguments for a command that takes none
  await notificationReady({ now: true });
  // @ts-expect-error a record argument missing a required member
  await createReminder({ args: { title: "Call Ada" } });
  // @ts-expect-error a text argument given as a number
  await getRealmItems({ realmId: 5 });
  // @ts-expect-error a value outside the argument's fixed set
  await setRealmBulkFlag({ realmId: "r1", flag: "all_applications", value: true });
  // @ts-expect-error an event payload used as the wrong type
  await onNotificationShow((text: number) => text);
  const settings = await getUserSettings();
  // @ts-expect-error a reply read without checking for the failure reply
  void settings.defaultRealm;
}

export async function rightShapes(): Promise<void> {
  await placeAndShowNotification({ width: 200, height: 40 });
  await notificationReady();
  await createReminder({ args: { title: "Call Ada", list: "Home", priority: null } });
  await setRealmBulkFlag({ realmId: "r1", flag: "allApplications", value: true });
  const items = await getRealmItems({ realmId: "r1" });
  if (items.success) items.items.map((item) => item.item_id);
  await onNotificationShow((text: string) => text.length);
  const settings = await getUserSettings();
  if (!("success" in settings)) void settings.defaultRealm?.length;
}
