// The image library's table without a window toolkit: the table is the root
// of a window core that records what it is asked, so that its width is the
// window's and its thumbnails are linked. Columns and rows by width and
// thumbnail size, the level each entry shows, the cells' widths and
// answers, the table's suggested width and its layout beside a column that
// takes the rest of a row, thumbnails dropped and remade when the column
// count changes, and a thumbnail's input reaching the application with its
// name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ovControls/containers/AutoTable.h"
#include "ovControls/gen/CreateImageLibCtrl.h"
#include "ovControls/gen/CreateSimpleAutoTable.h"
#include "ovControls/images/ImageCtrl.h"
#include "ovControls/images/ImageImport.h"
#include "ovControls/images/ImageLibCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"
#include "ovControls/tests/ImageTestModels.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace {

// The application's side: the thumbnail index, and the names of the
// thumbnails that heard a mouse event or a key.
class TestLibModel final : public ViewModelBaseMixin<IObjectBaseMixin<TestLibModel>> {
 public:
  static TestLibModel* Make(ssize_t t) {
    auto* m = new TestLibModel;
    m->t = t;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  ptr<IImageLibCtrlModel> AsModel() { return gen::InterfaceOf<IImageLibCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<TestLibModel, IViewModel, IImageLibCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor&) {}

  ssize_t GetThumbsIndex() { return t; }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }
  bool OnKeyOnImage(const ImageName& name, const WindowsKeyEvent&) {
    heard.push_back("key " + std::string(name.begin(), name.end()));
    return true;
  }
  bool OnMouseEventOnImage(const ImageName& name, MouseEvent&) {
    heard.push_back("mouse " + std::string(name.begin(), name.end()));
    return true;
  }

  ssize_t t = 0;
  std::vector<std::string> heard;
};

class ImageLibTable : public ImageViewFixture {
 protected:
  void SetUp() override {
    ImageViewFixture::SetUp();
    window_ = std::make_unique<TestWindow>();
  }
  void TearDown() override {
    window_.reset();
    ImageViewFixture::TearDown();
  }

  // A library of pictures named p0, p1, ... of the sizes given.
  MImageLib* Library(const std::vector<std::pair<int, int>>& sizes) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MImageLib* lib = New<MImageLib>();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string name = "p" + std::to_string(i);
      AddImageToLibrary(*lib, ImageName(name.data(), static_cast<ssize32>(name.size())),
                        Picture(sizes[i].first, sizes[i].second));
    }
    return lib;
  }
  // The library's table as the window's root, `width` wide.
  ImageLibraryTableModel& Show(MImageLib* lib, ssize_t t, coord_t width) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    app_ = TestLibModel::Make(t);
    table_ = CreateImageLibCtrl(*lib, app_->AsModel());
    window_->SetRootView(table_, {width, 400});
    return *static_cast<ImageLibraryTableModel*>(ModelOf(table_).Object);
  }
  static ptr<ITableCtrlModel> ModelOf(ptr<IView> table) { return ptr<ITableCtrlModel>::FromAny(table.GetViewModel()); }
  void Resize(int32 width) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    window_->OnSizeInput(width, 400);
  }

  std::unique_ptr<TestWindow> window_;
  TestLibModel* app_ = nullptr;
  ptr<IView> table_;
};

TEST_F(ImageLibTable, ColumnsFollowTheWidthAndTheThumbnailSizeAndRowsTheNames) {
  struct Case {
    std::size_t images;
    ssize_t t;
    coord_t width;
    ssize_t cols, rows;
  };
  const Case cases[] = {
      {0, 0, 100, 3, 0},   // empty: no rows, whatever the width
      {0, 2, 1000, 7, 0},
      {10, 0, 100, 3, 4},  // 3, 3, 3 and 1
      {10, 1, 500, 7, 2},
      {10, 1, 63, 1, 10},
  };
  for (const Case& c : cases) {
    MImageLib* lib = Library(std::vector<std::pair<int, int>>(c.images, {20, 10}));
    ImageLibraryTableModel& m = Show(lib, c.t, c.width);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(m.GetNumCols(), c.cols) << c.images << " images, t " << c.t << ", width " << c.width;
    EXPECT_EQ(m.GetNumRows(), c.rows) << c.images << " images, t " << c.t << ", width " << c.width;
  }
}

TEST_F(ImageLibTable, TenImagesInThreeColumnsLeaveTheLastTwoCellsEmpty) {
  ImageLibraryTableModel& m = Show(Library(std::vector<std::pair<int, int>>(10, {20, 10})), 0, 100);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ASSERT_EQ(m.GetNumCols(), 3);
  ASSERT_EQ(m.GetNumRows(), 4);
  for (ssize_t r = 0; r < 4; ++r)
    for (ssize_t c = 0; c < 3; ++c) EXPECT_EQ(bool(m.GetCellView(r, c)), r * 3 + c < 10) << r << ", " << c;
  EXPECT_EQ(m.GetNames().size(), 10u);
  EXPECT_EQ(m.GetSpecifiedColWidth(0), 20);
  EXPECT_EQ(m.GetSpecifiedRowHeight(3), 10);
  EXPECT_EQ(m.GetCellMargins(2, 1), (MMargins{1, 1, 1, 1}));
  EXPECT_EQ(m.GetColMargin(1), 0);
  EXPECT_EQ(m.GetVarWidthPriority(), 100);
  EXPECT_EQ(m.GetVarHeightPriority(), 50);
  const MJustify j = m.GetJustification(0, 0);
  EXPECT_EQ(j.Horiz, EHorizJustification::Centre);
  EXPECT_EQ(j.Vert, EVertJustification::Centre);
  EXPECT_FALSE(j.OptionalHorizStretch || j.OptionalVertStretch || j.PreserveAspect);
  MMargins margins;
  EXPECT_FALSE(m.EnableDragColMargin(0, margins));
  EXPECT_FALSE(m.EnableDragRowMargin(0, margins));
  // The thumbnails are the table's linked children, image controls of the
  // first level.
  const ptr<IView> thumb = m.GetCellView(1, 2);
  EXPECT_EQ(thumb.Table, (&gen::kTable<IView, ImageCtrl>));
  EXPECT_TRUE(static_cast<ImageCtrl*>(thumb.Object)->IsLinked());
  EXPECT_EQ(thumb.GetSuggestedWidth(), 20);
  EXPECT_EQ(thumb.GetSuggestedHeight(), 10);
}

// The table's suggested width is one column's, its widest thumbnail's,
// whatever width it is given; its columns still follow that width and fill
// it. So a row that gives the table its suggested width, beside a column
// that takes the rest, lays the library out in one column (a suggested
// width read from the columns that follow the width would wait on itself).
TEST_F(ImageLibTable, ItsSuggestedWidthIsOneColumnsSoARowBesideAFillColumnLaysItOut) {
  struct Case {
    const char* where;
    bool inRow;
    coord_t windowWidth;
    ssize_t cols, rows;
    coord_t tableWidth;  // as laid out
  };
  const Case cases[] = {
      {"the window's root", false, 100, 3, 1, 100},
      {"beside a fill column", true, 400, 1, 3, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    MImageLib* lib = Library({{20, 10}, {30, 10}, {10, 10}});
    ptr<IView> shown;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      app_ = TestLibModel::Make(0);
      table_ = CreateImageLibCtrl(*lib, app_->AsModel());
      shown = table_;
      if (c.inRow) {
        // Column 0 takes the rest (the first of the highest width priority).
        xvector<ptr<IView>> row;
        row.PushBack(SizedView::Make("fill", nullptr, 50, 50, ESizeCaps::FixedWidthFixedHeight, 100, 100)->AsView());
        row.PushBack(table_);
        shown = CreateSimpleAutoTable(row, 1, 2);
      }
      window_->SetRootView(shown, {c.windowWidth, 400});
    }
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const ptr<ITableCtrlModel> m = ModelOf(table_);
    try {
      // The row's layout first, as its drawing reads it.
      if (c.inRow) {
        const std::vector<coord_t>& widths = static_cast<AutoTable*>(shown.Object)->GetColumnWidths();
        EXPECT_EQ(widths, (std::vector<coord_t>{370, 30}));
      }
      EXPECT_EQ(table_.GetSuggestedWidth(), 30);
      EXPECT_EQ(table_.GetAmbientViewWidth(), c.tableWidth);
      EXPECT_EQ(m.GetNumCols(), c.cols);
      EXPECT_EQ(m.GetNumRows(), c.rows);
      // The columns fill the table's width.
      const GridMargins& gm = static_cast<TableCtrl*>(table_.Object)->GetGridMargins();
      EXPECT_NEAR(gm.colEnds.back(), c.tableWidth, 1e-9);
      EXPECT_TRUE(m.GetCellView(c.rows - 1, 0));
    } catch (const CycleException&) {
      ADD_FAILURE() << "the table's width waits on itself";
    }
  }
}

// Level min(k - 1, t), fitted to T = 32 * 2^t.
TEST_F(ImageLibTable, EachEntryShowsLevelMinOfItsLastAndTheThumbnailIndex) {
  struct Case {
    ssize_t t;
    int w, h;
    coord_t shownW, shownH;
  };
  const Case cases[] = {
      {0, 100, 50, 32, 16},    // three levels: the first
      {1, 100, 50, 64, 32},
      {2, 100, 50, 100, 50},
      {5, 100, 50, 100, 50},   // beyond the last: the last
      {3, 20, 10, 20, 10},     // one level whatever t
  };
  for (const Case& c : cases) {
    ImageLibraryTableModel& m = Show(Library({{c.w, c.h}}), c.t, 600);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const ptr<IView> thumb = m.GetCellView(0, 0);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb.GetSuggestedWidth(), c.shownW) << c.w << " x " << c.h << ", t " << c.t;
    EXPECT_EQ(thumb.GetSuggestedHeight(), c.shownH) << c.w << " x " << c.h << ", t " << c.t;
    EXPECT_EQ(m.GetSpecifiedColWidth(0), c.shownW);
    EXPECT_EQ(m.GetSpecifiedRowHeight(0), c.shownH);
  }
}

TEST_F(ImageLibTable, AChangedColumnCountDropsEveryThumbnailAndAKeptOneKeepsThem) {
  ImageLibraryTableModel& m = Show(Library(std::vector<std::pair<int, int>>(5, {20, 10})), 0, 100);
  std::vector<ptr<IView>> before;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    for (ssize_t i = 0; i < 5; ++i) before.push_back(m.GetCellView(i / 3, i % 3));
  }
  Resize(120);  // still 3 columns
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ASSERT_EQ(m.GetNumCols(), 3);
    for (ssize_t i = 0; i < 5; ++i) EXPECT_EQ(m.GetCellView(i / 3, i % 3).Object, before[i].Object);
  }
  Resize(200);  // 6 columns
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ASSERT_EQ(m.GetNumCols(), 6);
  // The next request of a cell (the next drawing) drops them all.
  const ptr<IView> again = m.GetCellView(0, 4);
  ASSERT_TRUE(again);
  EXPECT_NE(again.Object, before[4].Object);
  EXPECT_TRUE(static_cast<ImageCtrl*>(again.Object)->IsLinked());
  for (const ptr<IView>& old : before) {
    EXPECT_FALSE(static_cast<ImageCtrl*>(old.Object)->IsLinked()) << "dropped thumbnails are unlinked";
    EXPECT_TRUE(static_cast<ImageCtrl*>(old.Object)->Lifecycle().calledOnUnlinkView);
  }
  const std::vector<ptr<IView>>& slots = m.GetChildSlots();
  for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(bool(slots[i]), i == 4) << "made again only on request";
}

TEST_F(ImageLibTable, AThumbnailsInputReachesTheApplicationWithItsName) {
  ImageLibraryTableModel& m = Show(Library(std::vector<std::pair<int, int>>(4, {20, 10})), 0, 100);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  MouseEvent e{};
  EXPECT_TRUE(m.GetCellView(1, 0).OnMouseEvent(e));
  EXPECT_TRUE(m.GetCellView(0, 2).OnKey(WindowsKeyEvent{}));
  EXPECT_EQ(app_->heard, (std::vector<std::string>{"mouse p3", "key p2"}));
}

// A name that left the library shows an empty cell of no width; looking it
// up inserts nothing.
TEST_F(ImageLibTable, ANameThatLeftTheLibraryShowsAnEmptyCell) {
  MImageLib* lib = Library({{20, 10}, {40, 30}});
  ImageLibraryTableModel& m = Show(lib, 0, 100);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  lib->GetModel().Map.Erase(xstring("p1"));
  EXPECT_FALSE(m.GetCellView(0, 1));
  EXPECT_EQ(m.GetSpecifiedColWidth(1), 0);
  EXPECT_EQ(lib->GetModel().Map.size(), 1);
}

}  // namespace
}  // namespace orvo::test
