// vector_icon_control.ts: SVGButtonModel and SVGButtonView (Python side:
// frameloom.widgets.vector_icon_control). A button that draws one SVG path instead of text.
import { ButtonModel, ButtonView } from './button';
import { identity } from './common';

const SVG_NS = 'http://www.w3.org/2000/svg';

export class SVGButtonModel extends ButtonModel {
  defaults(): Backbone.ObjectHash {
    return {
      ...super.defaults(),
      ...identity('SVGButtonModel', 'SVGButtonView'),
      svg_size: '12',
      view_box: '',
      path: '',
    };
  }
}

export class SVGButtonView extends ButtonView {
  render(): void {
    super.render();
    this.listenTo(this.model, 'change:svg_size change:view_box change:path', this.update);
    this.update();
  }

  update(): void {
    super.update();
    const svg = document.createElementNS(SVG_NS, 'svg');
    const size = this.model.get('svg_size');
    svg.setAttribute('width', size);
    svg.setAttribute('height', size);
    svg.setAttribute('viewBox', this.model.get('view_box'));
    svg.setAttribute('aria-hidden', 'true');
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', this.model.get('path'));
    svg.appendChild(path);
    const description: string = this.model.get('description');
    this.el.replaceChildren(svg);
    if (description) {
      this.el.append(document.createTextNode(description));
    }
  }
}
