/** @file
  Signalling an event group: every member of the group is notified once,
  members of other groups are not, the event made for the signal runs at
  the TPL asked for and is closed again.
**/
#include "support/PlatformFixture.h"

namespace {

constexpr EFI_GUID GROUP = {0x6F1B2C3D, 0x4E5A, 0x4B6C, {0x9D, 0x8E, 0x7F, 0x60, 0x51, 0x42, 0x33, 0x24}};
constexpr EFI_GUID OTHER_GROUP = {0x0A9B8C7D, 0x6E5F, 0x4A3B, {0x8C, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62, 0x73}};

VOID EFIAPI CountNotification(EFI_EVENT, VOID *Context) { ++*static_cast<UINTN *>(Context); }

class EventGroupTest : public PlatformTest {
 protected:
  EFI_EVENT Member(const EFI_GUID &Group, UINTN *Count) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &CountNotification, Count, &Group, &Event),
              EFI_SUCCESS);
    return Event;
  }
};

TEST_F(EventGroupTest, NotifiesEachMemberOfTheGroupOnceAndClosesItsEvent) {
  UINTN First = 0, Second = 0, Outsider = 0;
  EFI_EVENT Events[] = {Member(GROUP, &First), Member(GROUP, &Second), Member(OTHER_GROUP, &Outsider)};
  const size_t OpenBefore = Sim.Events().OpenEvents();

  SignalEventGroup(&GROUP, TPL_NOTIFY);

  EXPECT_EQ(First, 1u);
  EXPECT_EQ(Second, 1u);
  EXPECT_EQ(Outsider, 0u);
  EXPECT_EQ(Sim.Events().OpenEvents(), OpenBefore);
  EXPECT_EQ(Sim.Trace().ArgumentsOf("CreateEventEx").back().rfind("type=0x200 tpl=16 ", 0), 0u);
  for (EFI_EVENT Event : Events) {
    EXPECT_EQ(gBS->CloseEvent(Event), EFI_SUCCESS);
  }
}

}  // namespace
