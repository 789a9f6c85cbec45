// The settings policies of the activity vector, of chats, of text documents
// and of the scroll decorator: the labels of the rows the grid shows, the
// vector's rows enabled by its layout, and one rooted policy per getter,
// registered with the module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TesselTesting.h"
#include "Tessel/activities/SettingsEditors.h"
#include "Tessel/activities/decorators/ScrollDecorator.h"
#include "Tessel/chat/ChatSettingsGuiPolicy.h"
#include "Tessel/media/TextSettingsGuiPolicy.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovModel/gen/MFontAndColour.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovTessel/gen/MTextLayout.h"

namespace orvo::test {
namespace settings_editors_test {

class SettingsPolicies : public PuzzleObjects {
 protected:
  // The labels a grid of the class shows under the policy, in row order
  // (its fields present and not hidden, each asked for by its index), and
  // whether every other field, and the indices outside the class, are
  // unlabelled.
  static std::vector<std::string> RowLabels(const ptr<IGuiPolicy>& gp, const ReflectedClass& rc) {
    std::vector<std::string> rows;
    for (ssize32 i = 0; i < rc.GetNumModelFields(); ++i) {
      const std::string label = Str(gp.GetClassFieldDisplayName(rc, i));
      if (rc.GetModelField(i).Present() && !gp.IsClassFieldHidden(rc, i))
        rows.push_back(label);
      else
        EXPECT_EQ(label, "") << rc.GetModelField(i).Name << " takes no row";
    }
    EXPECT_EQ(Str(gp.GetClassFieldDisplayName(rc, -1)), "");
    EXPECT_EQ(Str(gp.GetClassFieldDisplayName(rc, rc.GetNumModelFields())), "");
    return rows;
  }
  // How many times the object is a root of the test's space.
  int RootCount(const void* object) {
    int n = 0;
    for (ssize32 i = 0; i < space_.GetGcRoots().GetCount(); ++i) n += space_.GetGcRoots().GetRoot(i).Object == object;
    return n;
  }
};

using LabelList = std::vector<std::string>;

// The labels go to the rows the grid shows: MChat's hidden Messages and
// OverlaySettings and the overlay settings' dropped first field take none.
TEST_F(SettingsPolicies, LabelTheRowsTheGridShows) {
  const ptr<IGuiPolicy> vec = GetActivityVecSettingsGuiPolicy();
  const ptr<IGuiPolicy> chat = GetChatSettingsGuiPolicy();
  const ReflectedClass& vecClass = GetReflectedClass_MActivityVec();
  const ReflectedClass& chatClass = GetReflectedClass_MChat();
  EXPECT_EQ(RowLabels(vec, vecClass),
            (LabelList{"Type", "Num rows (-1 for auto)", "Num cols (-1 for auto)", "Selected item index\n(-1 for local)"}));
  EXPECT_EQ(RowLabels(chat, chatClass), (LabelList{"For events", "Icon width", "Font", "Text Colour"}));
  EXPECT_EQ(RowLabels(chat, GetReflectedClass_MChatOverlaySettings()),
            (LabelList{"Font size", "Text colour", "Show message bubble", "Glow colour", "Enable message expiry",
                    "Expiry time (secs)", "Name width", "Message width", "Max icon width", "Max icon height",
                    "Max num recent messages"}));
  // Other classes get no label: the grid shows their fields' own names.
  EXPECT_EQ(RowLabels(vec, chatClass), (LabelList(4, "")));
  EXPECT_EQ(RowLabels(chat, vecClass), (LabelList(4, "")));

  // The text document's hidden Text, Font and Layout take no row.
  const ptr<IGuiPolicy> text = GetTextSettingsGuiPolicy();
  EXPECT_EQ(RowLabels(text, GetReflectedClass_MTextDoc()), (LabelList{"Mutable", "Caret enabled", "Text colour"}));
  EXPECT_EQ(RowLabels(text, GetReflectedClass_MFont()),
            (LabelList{"Family", "Size", "Style", "Variant", "Weight", "Stretch"}));
  EXPECT_EQ(RowLabels(text, GetReflectedClass_MTextLayout()),
            (LabelList{"Text alignment", "Justified", "Paragraph indent", "Line spacing", "Ellipsize", "Text wrap",
                       "Width (or -1 if\nnot specified)", "Margins"}));
  EXPECT_EQ(RowLabels(text, GetReflectedClass_MFontAndColour()), (LabelList{"Font", "Colour"}));
  EXPECT_EQ(RowLabels(text, chatClass), (LabelList(4, "")));
  EXPECT_EQ(RowLabels(chat, GetReflectedClass_MFont()), (LabelList(6, "")));
}

// Over every layout: SelectedActivity only under the single-child layouts
// (0, 4, 8 to 16), NumRows and NumCols only under Grid, the layout itself
// as its hints say. The answer follows the layout through the dependency
// graph.
TEST_F(SettingsPolicies, TheVectorsRowsFollowItsLayout) {
  const ptr<IGuiPolicy> gp = GetActivityVecSettingsGuiPolicy();
  auto* vec = NewModel<MActivityVec>();
  const ptr<IObject> obj = vec->AsIObject();
  const MActivityVec_model& m = vec->GetModel();
  auto enabled = [&](const void* field, bool hinted = true) {
    MetaDataParams params;
    params.Enabled = hinted;
    return gp.IsFieldEnabled(gp, params, obj, Path(), field);
  };
  for (int32 layout = 0; layout <= 16; ++layout) {
    SCOPED_TRACE(layout);
    vec->SetLayoutType(static_cast<EActivityVecLayoutType>(layout));
    const bool single = layout == 0 || layout == 4 || layout >= 8;
    EXPECT_EQ(enabled(&m.SelectedActivity), single);
    EXPECT_EQ(enabled(&m.NumRows), layout == 7);
    EXPECT_EQ(enabled(&m.NumCols), layout == 7);
    EXPECT_TRUE(enabled(&m.LayoutType));
    EXPECT_FALSE(enabled(&m.LayoutType, false));
  }
  // The same address reached without the vector follows its hints.
  EXPECT_TRUE(gp.IsFieldEnabled(gp, MetaDataParams(), {}, Path(), &m.NumRows));
  auto* other = NewModel<MChat>();
  EXPECT_TRUE(gp.IsFieldEnabled(gp, MetaDataParams(), other->AsIObject(), Path(), &m.NumRows));

  vec->SetLayoutType(EActivityVecLayoutType::Stack);
  CachedNode<bool> rowsEnabled(xstring("rows enabled"), {}, [&] { return enabled(&m.NumRows); });
  EXPECT_FALSE(rowsEnabled.Get());
  vec->SetLayoutType(EActivityVecLayoutType::Grid);
  EXPECT_TRUE(rowsEnabled.IsStale());
  EXPECT_TRUE(rowsEnabled.Get());
  rowsEnabled.Evict();
}

// Each getter answers one policy of its own, a root of the space once,
// kept across a collection; the chat's policy keeps the defaults but for
// its labels.
TEST_F(SettingsPolicies, EachGetterAnswersOneRootedPolicy) {
  const ptr<IGuiPolicy> vec = GetActivityVecSettingsGuiPolicy();
  const ptr<IGuiPolicy> chat = GetChatSettingsGuiPolicy();
  const ptr<IGuiPolicy> scroll = GetScrollSettingsGuiPolicy();
  EXPECT_NE(vec.Object, chat.Object);
  EXPECT_NE(scroll.Object, chat.Object);
  space_.SynchronousGc();
  EXPECT_EQ(GetActivityVecSettingsGuiPolicy().Object, vec.Object);
  EXPECT_EQ(GetChatSettingsGuiPolicy().Object, chat.Object);
  EXPECT_EQ(GetScrollSettingsGuiPolicy().Object, scroll.Object);
  EXPECT_EQ(RootCount(vec.Object), 1);
  EXPECT_EQ(RootCount(chat.Object), 1);
  EXPECT_EQ(RootCount(scroll.Object), 1);

  MetaDataParams off;
  off.Enabled = false;
  auto* vecModel = NewModel<MActivityVec>();
  EXPECT_FALSE(chat.IsFieldEnabled(chat, off, vecModel->AsIObject(), Path(), &vecModel->GetModel().LayoutType));
  EXPECT_TRUE(chat.IsClassFieldHidden(GetReflectedClass_MChat(), 1));
  EXPECT_TRUE(chat.GetLoadFilePath(GetReflectedClass_MChat(), Path::MakeIndex(3)).Empty());
}

TEST_F(SettingsPolicies, TheirClassesMakeFreshPolicies) {
  const struct {
    const char* name;
    const ReflectedClass& record;
    const void* singleton;
  } classes[] = {
      {"orvo::ActivityVecSettingsGuiPolicy", ActivityVecSettingsGuiPolicy::Record(),
       GetActivityVecSettingsGuiPolicy().Object},
      {"orvo::ChatSettingsGuiPolicy", ChatSettingsGuiPolicy::Record(), GetChatSettingsGuiPolicy().Object},
      {"orvo::ScrollSettingsGuiPolicy", ScrollSettingsGuiPolicy::Record(), GetScrollSettingsGuiPolicy().Object},
      {"orvo::TextSettingsGuiPolicy", TextSettingsGuiPolicy::Record(), GetTextSettingsGuiPolicy().Object},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    const ReflectedClass* rc = ReflectedClassRegistry::Find(c.name);
    ASSERT_EQ(rc, &c.record);
    ASSERT_TRUE(rc->CanCreate());
    const AnyInterface made = rc->Create();
    ASSERT_NE(made.Object, nullptr);
    EXPECT_NE(made.Object, c.singleton);
    EXPECT_EQ(AsIObject(made).GetReflectedClass(), rc);
    const AnyInterface gp = AsIObject(made).QueryInterface(IGuiPolicy::GetReflectedInterface());
    EXPECT_EQ(gp.Object, made.Object);
  }
}

// The settings stabs of a vector and of a chat are the grids of their
// objects under their policies: the vector's four rows (its layout a
// drop-down of the layouts' names; under Stack the other three disabled),
// the chat's own rows ("For events" read-only) and its overlay settings'
// rows; an events log has no overlay settings, so no overlay stab.
TEST_F(SettingsPolicies, TheStabsAreTheGridsOfTheirObjects) {
  ViewHost host;
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto stab = [](MActivity* node, int64 i) {
    Activity* activity = Activity::Make(nullptr, node, FindActivityModel(*node));
    return activity->GetModel().CreateStabView(*activity, i);
  };
  // The grid's rows as "label: editor".
  auto rows = [](ptr<IView> view) {
    std::vector<std::string> out;
    auto* grid = view ? ModelOfClass<ReflectedClassInstanceGridLayoutModel>(view.GetViewModel()) : nullptr;
    if (grid == nullptr) return out;
    for (int64 r = 0; r < grid->GetNumRows(); ++r)
      out.push_back(Str(grid->GetRowLabel(r)) + ": " + DescribeEditor(grid->CreateView(r, 1)));
    return out;
  };
  auto grid = [](ptr<IView> view) { return ModelOfClass<ReflectedClassInstanceGridLayoutModel>(view.GetViewModel()); };

  MActivity* vecNode = CreateNodeActivity();
  const ptr<IView> vecStab = stab(vecNode, -1);
  const LabelList vecRows = rows(vecStab);
  ASSERT_EQ(vecRows.size(), 4u);
  EXPECT_EQ(vecRows[0],
            "Type: drop-down(ComboSelectTopLeft,TabsAtTop,Horiz,Vert,SlideShow,Stack,Board,Grid,MenuSelectionLeftTop,"
            "MenuSelectionLeftCentre,MenuSelectionLeftBottom,MenuSelectionCentreTop,MenuSelectionCentreCentre,"
            "MenuSelectionCentreBottom,MenuSelectionRightTop,MenuSelectionRightCentre,MenuSelectionRightBottom)");
  EXPECT_EQ(LabelList(vecRows.begin() + 1, vecRows.end()),
            (LabelList{"Num rows (-1 for auto): int32 box", "Num cols (-1 for auto): int32 box",
                       "Selected item index\n(-1 for local): int32 box"}));
  auto* layout = ModelOfClass<DropDownListOnEnumFieldOfModel>(grid(vecStab)->CreateView(0, 1).GetViewModel());
  ASSERT_NE(layout, nullptr);
  EXPECT_TRUE(layout->IsEnabled());
  EXPECT_EQ(layout->GetSelectedOptionIndex(), 5) << "Stack";
  for (int64 r = 1; r < 4; ++r) EXPECT_FALSE(EditTextModelOf(grid(vecStab)->CreateView(r, 1))->Model().IsEnabled()) << r;

  MActivity* chatNode = CreateChatActivity();
  const ptr<IView> chatStab = stab(chatNode, -1);
  const LabelList chatRows = rows(chatStab);
  ASSERT_EQ(chatRows.size(), 4u);
  EXPECT_EQ(chatRows[0], "For events: check box");
  EXPECT_EQ(chatRows[1].substr(0, 12), "Icon width: ");
  EXPECT_EQ(chatRows[2].substr(0, 6), "Font: ");
  EXPECT_EQ(chatRows[3].substr(0, 13), "Text Colour: ");
  auto* forEvents = ModelOfClass<CheckBoxOnBoolFieldOfModel>(grid(chatStab)->CreateView(0, 1).GetViewModel());
  ASSERT_NE(forEvents, nullptr);
  RecordingHook hook;
  forEvents->OnStateChanged(true);
  EXPECT_TRUE(hook.calls.empty()) << "read-only";
  EXPECT_FALSE(static_cast<MChat*>(chatNode->GetActivity().Deref().Object)->GetForEvents());

  LabelList overlayLabels;
  for (const std::string& row : rows(stab(chatNode, 0))) overlayLabels.push_back(row.substr(0, row.find(':')));
  EXPECT_EQ(overlayLabels, RowLabels(GetChatSettingsGuiPolicy(), GetReflectedClass_MChatOverlaySettings()));
  EXPECT_EQ(overlayLabels.size(), 11u);
  EXPECT_FALSE(stab(chatNode, 1));

  MActivity* eventsNode = CreateEventsActivity();
  EXPECT_EQ(rows(stab(eventsNode, -1)).size(), 4u);
  EXPECT_FALSE(stab(eventsNode, 0)) << "an events log has no overlay settings";
}

}  // namespace settings_editors_test
}  // namespace orvo::test
