/*
 * Draws a decorator's child on behalf of the margin models, skipping a null child.
 */
#include "Tessel/activities/decorators/MarginDecorators.h"

#include "ovView/DrawingState.h"

namespace orvo {

void DrawDecoratorChild(ptr<IView> childView) {
  if (childView) DrawView(childView);
}

}  // namespace orvo
